import { useEffect, useState } from "react";
import { backend, forget, platform, shell } from "../bridge";
import { useShown } from "../useShown";
import "./SettingsPage.css";
import { EMPTY_SETTINGS, withDetected } from "../initApp";
import type { Settings } from "../records";

interface SettingsPageProps {
  onBack(): void;
}

type PathKey = "game_path" | "mods_path" | "steam_path";

const PATH_FIELDS: { key: PathKey; label: string; dialogTitle: string }[] = [
  { key: "game_path", label: "Путь к DayZ", dialogTitle: "Выберите папку с DayZ" },
  { key: "mods_path", label: "Путь к модам", dialogTitle: "Выберите папку с модами" },
  { key: "steam_path", label: "Путь к Steam", dialogTitle: "Выберите папку Steam" },
];

// Where Steam keeps itself, the game and its mods by default on each system.
const PLACEHOLDERS: Record<"windows" | "linux", Record<PathKey, string>> = {
  windows: {
    game_path: "C:\\Program Files (x86)\\Steam\\steamapps\\common\\DayZ",
    mods_path: "C:\\Program Files (x86)\\Steam\\steamapps\\workshop\\content\\221100",
    steam_path: "C:\\Program Files (x86)\\Steam",
  },
  linux: {
    game_path: "~/.local/share/Steam/steamapps/common/DayZ",
    mods_path: "~/.local/share/Steam/steamapps/workshop/content/221100",
    steam_path: "~/.local/share/Steam",
  },
};

const asText = (v: unknown): string => (typeof v === "string" ? v : "");

// A failed read is asked again while the view is shown, waiting longer each time, so a passing
// failure does not leave the view unable to save.
const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 30000;

export default function SettingsPage({ onBack }: SettingsPageProps) {
  const [settings, setSettings] = useState<Settings>(EMPTY_SETTINGS);
  // Saving what was not read would overwrite the stored settings with empty strings.
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [version, setVersion] = useState("1.0.0");
  const shown = useShown();

  useEffect(() => {
    let retry: ReturnType<typeof setTimeout> | undefined;
    const load = (wait: number) => {
      backend
        .get_settings()
        .then((stored) => {
          if (!shown()) return;
          if (!stored || typeof stored !== "object") throw new Error("No settings record in the answer");
          setSettings({
            game_path: asText(stored.game_path),
            mods_path: asText(stored.mods_path),
            steam_path: asText(stored.steam_path),
            nickname: asText(stored.nickname),
          });
          setLoaded(true);
        })
        .catch((error) => {
          if (!shown()) return;
          console.error("Error loading settings:", error);
          retry = setTimeout(() => load(Math.min(wait * 2, RETRY_MAX_MS)), wait);
        });
    };
    load(RETRY_FIRST_MS);
    shell.app
      .version()
      .then((v) => {
        if (shown() && typeof v === "string") setVersion(v);
      })
      .catch((error) => {
        if (shown()) console.error("Could not get version:", error);
      });
    return () => clearTimeout(retry);
  }, [shown]);

  const setField = (key: keyof Settings, value: string) => setSettings((s) => ({ ...s, [key]: value }));

  const browse = async (key: PathKey, title: string) => {
    try {
      const picked = await shell.dialog.open({ options: { directory: true, title } });
      if (typeof picked === "string" && picked) setField(key, picked);
    } catch (error) {
      console.error("Error browsing:", error);
    }
  };

  const autoDetect = async () => {
    try {
      const detected = (await backend.auto_detect_paths()) ?? {};
      setSettings((s) => withDetected(s, detected));
    } catch (error) {
      console.error("Error auto-detecting:", error);
    }
  };

  const save = async () => {
    if (saving || !loaded) return;
    setSaving(true);
    try {
      await backend.save_settings({ settings });
      onBack();
    } catch (error) {
      console.error("Error saving settings:", error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="settings">
      <div className="settings-content">
        <section className="settings-card">
          <h3 className="settings-section-title">Профиль</h3>
          <div className="setting-item">
            <label className="setting-label" htmlFor="setting-nickname">
              Никнейм
            </label>
            <input
              id="setting-nickname"
              className="setting-input"
              type="text"
              placeholder="Ваш никнейм в игре"
              value={settings.nickname}
              onChange={(e) => setField("nickname", e.target.value)}
            />
          </div>
        </section>

        <section className="settings-card">
          <h3 className="settings-section-title">Пути к файлам</h3>
          {PATH_FIELDS.map((field) => (
            <div className="setting-item" key={field.key}>
              <label className="setting-label" htmlFor={`setting-${field.key}`}>
                {field.label}
              </label>
              <div className="setting-input-group">
                <input
                  id={`setting-${field.key}`}
                  className="setting-input"
                  type="text"
                  placeholder={PLACEHOLDERS[platform()][field.key]}
                  value={settings[field.key]}
                  onChange={(e) => setField(field.key, e.target.value)}
                />
                <button type="button" className="browse-btn" onClick={() => browse(field.key, field.dialogTitle)}>
                  Обзор
                </button>
              </div>
            </div>
          ))}
          <div className="setting-actions">
            <button type="button" className="auto-detect-btn" onClick={autoDetect}>
              🔍 Автоопределение
            </button>
            <button type="button" className="save-btn" onClick={save} disabled={saving || !loaded}>
              {saving ? "Сохранение..." : "Сохранить"}
            </button>
          </div>
        </section>

        <section className="settings-card about-card">
          <div className="about-info">
            <div className="about-title-row">
              <span className="about-flame">🔥</span>
              <span className="about-name">ОРВЕН</span>
              <span className="version-badge">v{version}</span>
            </div>
            <p className="about-description">Лаунчер для сервера ОРВЕН DayZ</p>
          </div>
          <div className="social-links">
            <button
              type="button"
              className="social-btn"
              title="Discord"
              aria-label="Discord"
              onClick={() => forget(backend.open_discord())}
            >
              💬
            </button>
          </div>
          <p className="disclaimer">
            ОРВЕН — новый проект в игровом мире DayZ, созданный фанатами мрачной атмосферы «ванильного» DayZ на карте
            «Livonia».
          </p>
        </section>
      </div>
    </div>
  );
}
