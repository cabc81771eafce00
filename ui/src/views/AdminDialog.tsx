import type { ReactNode } from "react";

interface AdminDialogProps {
  title: string;
  className?: string;
  onClose(): void;
  children: ReactNode;
  /** The confirm button, shown after "Отмена". */
  confirm: ReactNode;
}

/** The panel's dialog frame: a click on the backdrop or on "✕" closes it, clicks inside stay inside. */
export default function AdminDialog({ title, className, onClose, children, confirm }: AdminDialogProps) {
  return (
    <div className="modal-overlay admin-dialog-overlay" onClick={onClose}>
      <div className={`admin-dialog${className ? " " + className : ""}`} onClick={(e) => e.stopPropagation()}>
        <div className="admin-dialog-header">
          <h2>{title}</h2>
          <button className="admin-dialog-close" onClick={onClose}>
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
