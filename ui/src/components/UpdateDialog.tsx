import { useEffect, useRef, useState } from "react";
import { errorText } from "../bridge";
import { useDialog } from "../dialog";
import type { DownloadEvent } from "../records";
import { checkForUpdate, relaunchApp, type UpdateHandle } from "../update";

export default function UpdateDialog() {
  const [show, setShow] = useState(false);
  const [update, setUpdate] = useState<UpdateHandle | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const checked = useRef(false);

  useEffect(() => {
    if (checked.current) return;
    checked.current = true;
    checkForUpdate()
      .then((handle) => {
        if (!handle) return;
        setUpdate(handle);
        setShow(true);
        console.log("Update available: " + handle.version);
      })
      .catch((err) => console.log("No updates available or error checking:", err));
  }, []);

  const startUpdate = async () => {
    if (!update) return;
    setDownloading(true);
    setError(null);
    setPercent(0);
    let received = 0;
    let expected = 0;
    try {
      await update.downloadAndInstall((event: DownloadEvent) => {
        switch (event.event) {
          case "Started":
            expected = event.data.contentLength ?? 0;
            console.log("Download started, size: " + expected);
            break;
          case "Progress":
            received += event.data.chunkLength;
            if (expected > 0) setPercent(Math.round((received / expected) * 100));
            break;
          case "Finished":
            console.log("Download finished");
            break;
        }
      });
      await relaunchApp();
    } catch (err) {
      console.error("Update error:", err);
      setError(errorText(err, "Неизвестная ошибка"));
      setDownloading(false);
    }
  };

  if (!show || !update) return null;
  return (
    <UpdateFrame
      update={update}
      downloading={downloading}
      percent={percent}
      error={error}
      onStart={startUpdate}
      onLater={() => setShow(false)}
    />
  );
}

interface UpdateFrameProps {
  update: UpdateHandle;
  downloading: boolean;
  percent: number;
  error: string | null;
  onStart(): void;
  onLater(): void;
}

/** The offer itself, which exists only while it is shown: it takes the focus when it appears. */
function UpdateFrame({ update, downloading, percent, error, onStart, onLater }: UpdateFrameProps) {
  // "Позже" is the way out; while the download runs there is none.
  const dialog = useDialog({ onEscape: downloading ? undefined : onLater, layer: 1 });
  return (
    <div className="update-overlay">
      <div className="update-modal" {...dialog.props}>
        <div className="update-icon">
          <img className="update-icon-img" src="/fire-logo.png" alt="🔥" />
        </div>
        <h2 className="update-title" id={dialog.titleId}>
          Доступно обновление!
        </h2>
        <p className="update-version">Версия {update.version}</p>
        {update.body ? (
          <div className="update-notes">
            <h4>Что нового:</h4>
            <p>{update.body}</p>
          </div>
        ) : null}
        {error && <p className="update-error">Ошибка обновления: {error}</p>}
        {update.blocked ? (
          <>
            <p className="update-error update-blocked">{update.blocked}</p>
            <div className="update-actions">
              <button type="button" className="update-btn secondary" onClick={onLater}>
                Позже
              </button>
            </div>
          </>
        ) : downloading ? (
          <div className="update-progress">
            <div className="update-progress-bar">
              <div className="update-progress-fill" style={{ width: `${Math.min(100, percent)}%` }} />
            </div>
            <span className="update-progress-text">{percent}%</span>
          </div>
        ) : (
          <div className="update-actions">
            <button type="button" className="update-btn primary" onClick={onStart}>
              Обновить сейчас
            </button>
            <button type="button" className="update-btn secondary" onClick={onLater}>
              Позже
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
