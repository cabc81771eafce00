import type { ReactNode, RefObject } from "react";
import { useDialog } from "../dialog";

interface AdminDialogProps {
  title: string;
  className?: string;
  onClose(): void;
  children: ReactNode;
  /** The confirm button, shown after "Отмена". */
  confirm: ReactNode;
  /** What takes the focus when the dialog opens; "✕" when absent. */
  initialFocus?: RefObject<HTMLElement | null>;
}

/**
 * The panel's dialog frame: a click on the backdrop, "✕", "Отмена" or Escape closes it; clicks
 * inside stay inside.
 */
export default function AdminDialog({ title, className, onClose, children, confirm, initialFocus }: AdminDialogProps) {
  const dialog = useDialog({ onEscape: onClose, initialFocus });
  return (
    <div className="modal-overlay admin-dialog-overlay" onClick={onClose}>
      <div
        className={`admin-dialog${className ? " " + className : ""}`}
        onClick={(e) => e.stopPropagation()}
        {...dialog.props}
      >
        <div className="admin-dialog-header">
          <h2 id={dialog.titleId}>{title}</h2>
          <button className="admin-dialog-close" aria-label="Закрыть" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="admin-dialog-body">{children}</div>
        <div className="admin-dialog-footer">
          <button className="admin-btn-cancel" onClick={onClose}>
            Отмена
          </button>
          {confirm}
        </div>
      </div>
    </div>
  );
}
