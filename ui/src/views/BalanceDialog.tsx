import { useRef, useState } from "react";
import { useInFlight } from "../inFlight";
import { amount, leadingInt, type ShopUser } from "../shop/api";
import AdminDialog from "./AdminDialog";

interface BalanceDialogProps {
  user: ShopUser;
  onClose(): void;
  /** Resolves once the answer is handled. */
  onSave(steamId: string, amount: number, add: boolean): Promise<void>;
}

export default function BalanceDialog({ user, onClose, onSave }: BalanceDialogProps) {
  const [text, setText] = useState("");
  const [add, setAdd] = useState(true);
  const value = leadingInt(text);
  const current = typeof user.balance === "number" ? user.balance : 0;
  const preview = add ? current + (value ?? 0) : Math.max(0, current - (value ?? 0));
  const valid = text !== "" && value !== null && value > 0;
  const [sending, send] = useInFlight();
  const field = useRef<HTMLInputElement>(null);

  const save = () => {
    if (valid) send(() => onSave(user.steam_id, value, add));
  };

  return (
    <AdminDialog
      title="💰 Изменение баланса"
      onClose={onClose}
      initialFocus={field}
      confirm={
        <button className={`admin-btn-confirm ${add ? "give" : "take"}`} disabled={!valid || sending} onClick={save}>
          {add ? "Выдать" : "Снять"} {text === "" ? "0" : text} ОМ
        </button>
      }
    >
      <div className="admin-info-row">
        <span>Пользователь:</span>
        <code>{user.steam_id}</code>
      </div>
      <div className="admin-info-row">
        <span>Текущий баланс:</span>
        <strong>{amount(user.balance)} ОМ</strong>
      </div>
      <div className="admin-mode">
        <button className={`admin-mode-btn give${add ? " active" : ""}`} onClick={() => setAdd(true)}>
          ➕ Выдать
        </button>
        <button className={`admin-mode-btn take${add ? "" : " active"}`} onClick={() => setAdd(false)}>
          ➖ Снять
        </button>
      </div>
      <label className="admin-field">
        <span>Сумма (ОМ)</span>
        <input
          ref={field}
          type="number"
          placeholder="Введите сумму..."
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      {text !== "" && (
        <p className="admin-preview">
          Новый баланс: <strong>{preview}</strong> ОМ
        </p>
      )}
    </AdminDialog>
  );
}
