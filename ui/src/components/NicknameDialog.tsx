import { useRef, useState, type FormEvent } from "react";
import { useDialog } from "../dialog";

interface NicknameDialogProps {
  onSave(nickname: string): void;
  onClose(): void;
}

export default function NicknameDialog({ onSave, onClose }: NicknameDialogProps) {
  const [text, setText] = useState("");
  const trimmed = text.trim();
  const field = useRef<HTMLInputElement>(null);
  const dialog = useDialog({ onEscape: onClose, initialFocus: field });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (trimmed) onSave(trimmed);
  };

  return (
    <div className="modal-overlay">
      <div className="modal-content nickname-modal" {...dialog.props}>
        <div className="modal-header nickname-header">
          <span className="nickname-icon" data-motion="float" aria-hidden="true">
            🔥
          </span>
          <h2 className="nickname-title" id={dialog.titleId}>
            Добро пожаловать!
          </h2>
        </div>
        <p className="nickname-text">
          Введите ваш никнейм для игры на сервере ОРВЕН. Вы сможете изменить его позже в настройках.
        </p>
        <form className="nickname-form" onSubmit={submit}>
          <input
            ref={field}
            className="nickname-input"
            type="text"
            placeholder="Введите никнейм"
            aria-label="Никнейм"
            maxLength={32}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <div className="nickname-buttons">
            <button type="button" className="nickname-btn skip" onClick={onClose}>
              Пропустить
            </button>
            <button type="submit" className="nickname-btn submit" disabled={!trimmed}>
              Продолжить
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
