import { useCallback, useEffect, useRef, useState } from "react";
import { backend, forget, quiet } from "../bridge";
import { setGameInFront } from "../motion";
import { useShown } from "../useShown";
import { isInGame, isLaunching, useLaunch } from "../server/launch";
import { checkModStatuses, lookup, missingMods, modId, modView, readyCount } from "../server/mods";
import { DEFAULT_MAX_PLAYERS, statusFigures } from "../server/status";
import type { ModInfo, ModStatuses, ServerEntry, ServerStatus } from "../server/types";
import "../server/gloss.css";
import "./ServerDetails.css";

const POLL_MS = 2000;
const LINK_ROAD_GAP_MS = 500;
const REPAIR_RECHECK_MS = 3000;
const DELETE_RECHECK_MS = 2000;

interface Props {
  server: ServerEntry;
  onBack?: () => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const dropFailure = () => {};

export default function ServerDetails({ server, onBack }: Props) {
  const [mods, setModsState] = useState<ModInfo[]>([]);
  const [statuses, setStatusesState] = useState<ModStatuses>({});
  const [serverStatus, setServerStatus] = useState<ServerStatus>({});
  const [loading, setLoading] = useState(true);
  const [steamAvailable, setSteamAvailableState] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [openMenu, setOpenMenu] = useState<string | null>(null);

  const shown = useShown();
  // Handlers started long ago read the current values, not those of their render.
  const modsRef = useRef<ModInfo[]>([]);
  const statusesRef = useRef<ModStatuses>({});
  const steamRef = useRef(false);
  const pollRef = useRef<ReturnType<typeof setInterval> | null>(null);

  const setMods = (list: ModInfo[]) => {
    modsRef.current = list;
    setModsState(list);
  };
  const { state: launchState, launch } = useLaunch(server, () => modsRef.current, shown);
  const launching = isLaunching(launchState);
  const inGame = isInGame(launchState);
  const applyStatuses = useCallback(
    (next: ModStatuses) => {
      if (!shown()) return;
      statusesRef.current = next;
      setStatusesState(next);
    },
    [shown],
  );
  const checkStatuses = useCallback((list: ModInfo[]) => checkModStatuses(list, applyStatuses), [applyStatuses]);

  const stopPoll = () => {
    if (pollRef.current !== null) clearInterval(pollRef.current);
    pollRef.current = null;
  };

  const startDownloadPoll = () => {
    stopPoll();
    if (!shown()) return;
    const list = modsRef.current;
    // Ticks overlap when the back end is slow; each tick only ends its own poll.
    const timer: ReturnType<typeof setInterval> = setInterval(async () => {
      await backend.steam_run_callbacks().catch(dropFailure);
      await checkStatuses(list);
      if (!shown()) return;
      if (!Object.values(statusesRef.current).some((s) => s?.downloading === true)) {
        setDownloading(false);
        clearInterval(timer);
        if (pollRef.current === timer) pollRef.current = null;
      }
    }, POLL_MS);
    pollRef.current = timer;
  };

  const load = async () => {
    setLoading(true);
    const own = Array.isArray(server.mods) ? server.mods : [];
    setMods(own);
    await checkStatuses(own);
    try {
      const status = await backend.query_server({
        ip: server.ip,
        port: server.port,
        queryPort: server.queryPort,
      });
      if (!shown()) return;
      setServerStatus(status ?? {});
      if (Array.isArray(status?.mods) && status.mods.length > 0) {
        setMods(status.mods);
        await checkStatuses(status.mods);
      }
    } catch (error) {
      if (!shown()) return;
      console.error("Query server error:", error);
    }
    if (shown()) setLoading(false);
  };

  const checkSteam = async () => {
    try {
      const available = await backend.steam_available();
      if (!shown()) return;
      steamRef.current = available === true;
      setSteamAvailableState(available === true);
      console.log("[Steam] Available:", available);
    } catch (error) {
      if (shown()) console.log("[Steam] Not available:", error);
    }
  };

  const setPresence = async () => {
    try {
      const status = await backend.query_server({
        ip: server.ip,
        port: server.port,
        queryPort: server.queryPort ?? server.port + 1,
      });
      // A presence set after leaving would outlive the clear sent on leaving.
      if (!shown()) return;
      await backend.set_discord_presence({
        players: status?.players ?? 0,
        maxPlayers: status?.max_players || DEFAULT_MAX_PLAYERS,
      });
    } catch (error) {
      if (shown()) console.log("[Discord] Failed to update presence:", error);
    }
  };

  useEffect(() => {
    void load();
    void checkSteam();
    void setPresence();
    return () => {
      stopPoll();
      quiet(backend.clear_discord_presence());
    };
    // The page is made for one server; App makes a new one for another.
  }, []);

  // Escape leaves the page as the title bar's back button does; a dialog on top takes it first.
  useEffect(() => {
    if (!onBack) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) onBack();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onBack]);

  useEffect(() => {
    setGameInFront(inGame);
    return () => setGameInFront(false);
  }, [inGame]);

  const downloadMissingMods = async () => {
    const missing = missingMods(modsRef.current, statusesRef.current);
    if (missing.length === 0) return;
    setDownloading(true);
    const workshopIds = missing.map(modId);
    try {
      if (steamRef.current) {
        await backend.steam_subscribe_all({ workshopIds });
        await backend.steam_download_all({ workshopIds });
        console.log("[Steam] Started downloading " + workshopIds.length + " mods");
        startDownloadPoll();
      } else {
        // Each link hands the item to the Steam client; give it a moment between them.
        for (const workshopId of workshopIds) {
          await backend.subscribe_mod({ workshopId });
          await sleep(LINK_ROAD_GAP_MS);
        }
        if (shown()) setDownloading(false);
      }
    } catch (error) {
      console.error("Download mods error:", error);
      if (shown()) setDownloading(false);
    }
  };

  const downloadOne = async (workshopId: string) => {
    try {
      if (steamRef.current) {
        await backend.steam_subscribe({ workshopId });
        await backend.steam_download_mod({ workshopId, highPriority: true });
        startDownloadPoll();
      } else {
        await backend.subscribe_mod({ workshopId });
      }
    } catch (error) {
      console.error("Subscribe error:", error);
    }
  };

  const closeMenu = () => {
    if (shown()) setOpenMenu(null);
  };

  const openWorkshop = (workshopId: string) => {
    forget(backend.open_workshop({ workshopId }));
    closeMenu();
  };

  const openFolder = async (workshopId: string) => {
    try {
      await backend.open_mod_folder({ workshopId });
    } catch (error) {
      console.error("Open folder error:", error);
    }
    closeMenu();
  };

  const repair = async (workshopId: string) => {
    const list = modsRef.current;
    try {
      await backend.repair_mod({ workshopId });
      setTimeout(() => void checkStatuses(list), REPAIR_RECHECK_MS);
    } catch (error) {
      console.error("Repair mod error:", error);
    }
    closeMenu();
  };

  const deleteAndRedownload = async (workshopId: string) => {
    const list = modsRef.current;
    try {
      await backend.delete_mod_folder({ workshopId });
      await backend.subscribe_mod({ workshopId });
      setTimeout(() => void checkStatuses(list), DELETE_RECHECK_MS);
    } catch (error) {
      console.error("Delete and redownload error:", error);
    }
    closeMenu();
  };

  const figures = statusFigures(serverStatus);
  const count = readyCount(mods, statuses);
  const barTone = count.allReady ? "ready" : downloading ? "downloading" : "missing";

  return (
    <div className="server-details">
      <div className="details-content">
        <div className="details-left">
          <div className="server-banner">
            <div className="server-banner-body">
              <div className="server-banner-title">
                <span className="server-banner-bolt">⚡</span>
                <h1>{server.name}</h1>
              </div>
              <div className="server-banner-rows">
                <div className="server-banner-row">
                  <span className="server-banner-label">Статус</span>
                  <span className="server-banner-value details-state">
                    {loading ? "⏳" : figures.online ? "🟢 Онлайн" : "🔴 Офлайн"}
                  </span>
                </div>
                {steamAvailable && (
                  <div className="server-banner-row">
                    <span className="server-banner-label">Steam</span>
                    <span className="server-banner-value details-steam">✓ Подключен</span>
                  </div>
                )}
              </div>
            </div>
          </div>
          <div className="server-stats">
            <StatRow label="Игроки" value={figures.players + "/" + figures.maxPlayers} name="players" />
            <StatRow label="Карта" value={server.map} name="map" />
            <StatRow label="Пинг" value={figures.ping + " ms"} name="ping" />
            <StatRow label="Время" value={figures.time} name="time" />
          </div>
        </div>

        <div className="details-right">
          <div className="mods-section">
            <div className="mods-header">
              <div className="section-title">{"Моды (" + count.installed + "/" + count.total + ")"}</div>
              <div className="mods-header-actions">
                <span className="mods-pill mods-pill-installed">{count.installed + " установлено"}</span>
                <span className="mods-pill mods-pill-missing">{count.total - count.installed + " отсутствует"}</span>
                <button className="mods-refresh" aria-label="Обновить" onClick={() => void load()} disabled={loading}>
                  ↻
                </button>
              </div>
            </div>
            {loading ? (
              <div className="mods-empty">
                <div className="loading-spinner" />
                <span> Загрузка...</span>
              </div>
            ) : mods.length === 0 ? (
              <div className="mods-empty">Моды не найдены</div>
            ) : (
              <div className="mods-list">
                {mods.map((mod, index) => {
                  const id = modId(mod);
                  return (
                    <ModRow
                      key={id + "#" + index}
                      mod={mod}
                      view={modView(lookup(statuses, id))}
                      menuOpen={openMenu === id}
                      onDownload={() => void downloadOne(id)}
                      onMenu={() => setOpenMenu((open) => (open === id ? null : id))}
                      onWorkshop={() => openWorkshop(id)}
                      onFolder={() => void openFolder(id)}
                      onRepair={() => void repair(id)}
                      onDelete={() => void deleteAndRedownload(id)}
                    />
                  );
                })}
              </div>
            )}
          </div>
          <div className="description-section">
            <div className="section-title">О сервере</div>
            <p className="description-text">{server.description}</p>
          </div>
        </div>
      </div>

      <div className="details-footer">
        <div className="details-footer-left">
          <span className="details-percent">{count.percent + "%"}</span>
          <div className="details-bar">
            <div className={"details-bar-fill " + barTone} style={{ width: count.percent + "%" }} />
          </div>
          <span className="details-ready-label">моды готовы</span>
        </div>
        <div className="details-footer-right">
          <button className="details-amber-button details-discord" onClick={() => forget(backend.open_discord())}>
            Discord
          </button>
          {!count.allReady && !inGame && (
            <button
              className="details-amber-button details-download"
              onClick={() => void downloadMissingMods()}
              disabled={downloading}
            >
              {downloading ? "Загрузка..." : "Скачать моды (" + (count.total - count.installed) + ")"}
            </button>
          )}
          <button
            className={"details-launch gloss" + (launching ? " launching" : "")}
            onClick={() => void launch()}
            disabled={launching || inGame}
          >
            {launching ? "ЗАПУСК..." : inGame ? "🎮 В ИГРЕ" : "ИГРАТЬ"}
          </button>
          {launchState.name === "idle" && launchState.note && (
            <div className="details-launch-note" role="alert">
              {launchState.note}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function StatRow({ label, value, name }: { label: string; value: string; name: string }) {
  return (
    <div className="server-stats-row">
      <span className="server-stats-label">{label}</span>
      <span className={"server-stats-value stat-" + name}>{value}</span>
    </div>
  );
}

interface ModRowProps {
  mod: ModInfo;
  view: ReturnType<typeof modView>;
  menuOpen: boolean;
  onDownload: () => void;
  onMenu: () => void;
  onWorkshop: () => void;
  onFolder: () => void;
  onRepair: () => void;
  onDelete: () => void;
}

function ModRow({ mod, view, menuOpen, onDownload, onMenu, onWorkshop, onFolder, onRepair, onDelete }: ModRowProps) {
  // The first state that applies decides the row's colours.
  const tone = view.downloading
    ? "downloading"
    : menuOpen
      ? "menu-open"
      : !view.installed
        ? "missing"
        : view.needsUpdate
          ? "needs-update"
          : "installed";
  const icon = view.downloading ? "⏳" : view.needsUpdate ? "⟳" : view.installed ? "✓" : "✗";
  const iconTone = view.installed ? (view.needsUpdate ? "warning" : "success") : "destructive";
  return (
    <div className={"mod-item " + tone} data-workshop-id={String(mod.workshop_id)}>
      <div className="mod-line">
        <div className="mod-left">
          <span className={"mod-icon " + iconTone}>{icon}</span>
          <div className="mod-text">
            <span className="mod-name">{String(mod.name ?? "")}</span>
            {view.needsUpdate && <span className="mod-badge">Обновление</span>}
            {view.downloading && <span className="mod-progress">{Math.round(view.progress) + "%"}</span>}
          </div>
        </div>
        <div className="mod-actions">
          {!view.installed && !view.downloading && (
            <button className="mod-download" title="Скачать" aria-label="Скачать" onClick={onDownload}>
              ⬇
            </button>
          )}
          <button
            className={"mod-menu-button" + (menuOpen ? " open" : "")}
            title="Меню"
            aria-label="Меню"
            aria-expanded={menuOpen}
            onClick={onMenu}
          >
            {menuOpen ? "✕" : "⋮"}
          </button>
        </div>
      </div>
      {menuOpen && (
        <div className="mod-menu">
          <button onClick={onWorkshop}>🔗 Workshop</button>
          {view.installed && <button onClick={onFolder}>📁 Папка</button>}
          <button onClick={onRepair}>🔄 Проверить</button>
          {view.installed && (
            <button className="mod-menu-delete" onClick={onDelete}>
              🗑️ Удалить
            </button>
          )}
        </div>
      )}
    </div>
  );
}
