import { backend, forget } from "../bridge";

interface TitleBarProps {
  onSettings(): void;
  onBack?: () => void;
  totalOnline: number;
}

export default function TitleBar({ onSettings, onBack, totalOnline }: TitleBarProps) {
  return (
    <header className="titlebar">
      {/* The shell moves the frameless window from here (the attribute for engines without app-region). */}
      <div className="titlebar-drag" data-orven-drag-region="" />
      <div className="titlebar-left">
        {onBack && (
          <button type="button" className="titlebar-btn titlebar-back" aria-label="Назад" onClick={onBack}>
            <svg
              aria-hidden="true"
              width="20"
              height="20"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              strokeLinecap="round"
              strokeLinejoin="round"
            >
              <path d="M19 12H5M12 19l-7-7 7-7" />
            </svg>
          </button>
        )}
        <div className="titlebar-brand">
          <span className="titlebar-logo" data-motion="float">
            🔥
          </span>
          <span className="titlebar-title">ОРВЕН</span>
        </div>
        <div className="online-indicator">
          <span className="online-dot" data-motion="pulse" />
          <span>Онлайн:</span>
          <span className="online-count">{totalOnline}</span>
        </div>
      </div>
      <div className="titlebar-right">
        <button type="button" className="titlebar-btn titlebar-settings" title="Настройки" onClick={onSettings}>
          <svg
            aria-hidden="true"
            width="18"
            height="18"
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth="2"
            strokeLinecap="round"
            strokeLinejoin="round"
          >
            <circle cx="12" cy="12" r="3" />
            <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
          </svg>
        </button>
        <div className="window-controls">
          <button
            type="button"
            className="window-btn window-minimize"
            aria-label="Свернуть"
            onClick={() => forget(backend.window_minimize())}
          >
            <svg aria-hidden="true" width="12" height="12" viewBox="0 0 12 12">
              <rect x="1" y="5.5" width="10" height="1.2" fill="currentColor" />
            </svg>
          </button>
          <button
            type="button"
            className="window-btn window-maximize"
            aria-label="Развернуть"
            onClick={() => forget(backend.window_maximize())}
          >
            <svg aria-hidden="true" width="12" height="12" viewBox="0 0 12 12">
              <rect x="1.5" y="1.5" width="9" height="9" fill="none" stroke="currentColor" strokeWidth="1.2" />
            </svg>
          </button>
          <button
            type="button"
            className="window-btn window-close"
            aria-label="Закрыть"
            onClick={() => forget(backend.window_close())}
          >
            <svg aria-hidden="true" width="12" height="12" viewBox="0 0 12 12">
              <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.3" />
            </svg>
          </button>
        </div>
      </div>
    </header>
  );
}
