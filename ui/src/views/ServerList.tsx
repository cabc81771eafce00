import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { backend, forget } from "../bridge";
import { pressable } from "../pressable";
import { useShown } from "../useShown";
import { BUILTIN_SERVERS, COMMUNITY_PAGE_URL, DISCORD_INVITE_URL, INFO_CARDS } from "../deploy";
import { FALLBACK_STATUS, totalOnline } from "../server/status";
import type { ServerEntry, ServerStatus } from "../server/types";
import ServerCard from "./ServerCard";
import "./ServerList.css";

const REFRESH_MS = 30000;

interface Props {
  onServerSelect: (server: ServerEntry) => void;
  onTotalOnlineChange: (total: number) => void;
  onShopClick: () => void;
}

type Statuses = Record<string, ServerStatus>;

// A refresh that brings what is shown already keeps the shown objects, so that nothing renders
// (or paints) again; only the servers whose status changed get a new one.
function keepUnchanged(current: Statuses, next: Statuses): Statuses {
  let changed = Object.keys(current).length !== Object.keys(next).length;
  const kept: Statuses = {};
  for (const [id, status] of Object.entries(next)) {
    const same =
      Object.prototype.hasOwnProperty.call(current, id) && JSON.stringify(current[id]) === JSON.stringify(status);
    kept[id] = same ? current[id] : status;
    changed ||= !same;
  }
  return changed ? kept : current;
}

export default function ServerList({ onServerSelect, onTotalOnlineChange, onShopClick }: Props) {
  const [statuses, setStatuses] = useState<Statuses>({});
  const [loading, setLoading] = useState(true);
  const shown = useShown();
  const reportTotal = useRef(onTotalOnlineChange);
  reportTotal.current = onTotalOnlineChange;
  const select = useRef(onServerSelect);
  select.current = onServerSelect;
  // One handler per card for the list's whole life, so that the cards' memo holds.
  const selectHandlers = useMemo(
    () => new Map(BUILTIN_SERVERS.map((server) => [server.id, () => select.current(server)])),
    [],
  );

  useEffect(() => {
    const servers = BUILTIN_SERVERS.map((s) => ({ ip: s.ip, port: s.port, queryPort: s.queryPort }));
    // Refreshes do not wait for one another: the back end may take longer than the period.
    const refresh = async () => {
      try {
        const answer: unknown = await backend.query_servers({ servers });
        if (!shown()) return;
        const byAddress = answer !== null && typeof answer === "object" ? (answer as Statuses) : {};
        const next: Statuses = {};
        for (const server of BUILTIN_SERVERS) {
          const key = server.ip + ":" + server.port;
          next[server.id] = Object.prototype.hasOwnProperty.call(byAddress, key) ? byAddress[key] : FALLBACK_STATUS;
        }
        setStatuses((current) => keepUnchanged(current, next));
      } catch (error) {
        if (!shown()) return;
        console.error("Error fetching server status:", error);
      }
      setLoading(false);
    };
    void refresh();
    const timer = setInterval(refresh, REFRESH_MS);
    return () => clearInterval(timer);
  }, [shown]);

  // Before paint, so the title bar's total never lags behind the list it counts.
  useLayoutEffect(() => {
    reportTotal.current(totalOnline(statuses));
  }, [statuses]);

  const openUrl = (url: string) => {
    forget(backend.open_url({ url }));
  };

  return (
    <div className="server-list">
      <div className="server-list-content">
        <div className="server-list-left">
          {loading ? (
            <div className="server-list-loading">
              <div className="loading-spinner" />
              <span>Загрузка серверов...</span>
            </div>
          ) : (
            <>
              <div className="servers-grid">
                {BUILTIN_SERVERS.map((server) => (
                  <ServerCard
                    key={server.id}
                    server={server}
                    status={Object.prototype.hasOwnProperty.call(statuses, server.id) ? statuses[server.id] : undefined}
                    onClick={selectHandlers.get(server.id)!}
                  />
                ))}
              </div>
              <div className="social-buttons">
                {[
                  { kind: "social-vk", name: "ВКонтакте", icon: <VkLogo />, press: () => openUrl(COMMUNITY_PAGE_URL) },
                  {
                    kind: "social-discord",
                    name: "Discord",
                    icon: <DiscordLogo />,
                    press: () => openUrl(DISCORD_INVITE_URL),
                  },
                  { kind: "social-shop", name: "Магазин", icon: "🛒", press: onShopClick },
                ].map(({ kind, name, icon, press }) => (
                  <button
                    key={kind}
                    type="button"
                    className={"social-button " + kind}
                    title={name}
                    aria-label={name}
                    onClick={press}
                  >
                    {icon}
                  </button>
                ))}
              </div>
            </>
          )}
        </div>
        {!loading && (
          <div className="info-cards-section">
            {INFO_CARDS.map((card) => (
              <div key={card.id} className="info-card-item" {...pressable(() => openUrl(card.url), "link")}>
                <div className="info-card-image" style={{ backgroundImage: `url("${encodeURI(card.image)}")` }} />
                <div className="info-card-title">{card.title}</div>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function VkLogo() {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path d="M12.8 17.5c-5.5 0-8.6-3.8-8.7-10h2.8c.1 4.6 2.1 6.5 3.7 6.9V7.5h2.6v3.9c1.6-.2 3.3-2 3.8-3.9h2.6c-.4 2.4-2.2 4.2-3.4 4.9 1.2.6 3.2 2.1 4 5.1h-2.9c-.6-1.9-2.2-3.4-4.1-3.6v3.6h-.4z" />
    </svg>
  );
}

function DiscordLogo() {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path d="M19.3 5.3A16.5 16.5 0 0 0 15.2 4l-.5 1a15.3 15.3 0 0 0-5.4 0l-.5-1a16.4 16.4 0 0 0-4.1 1.3C2.1 9.2 1.4 13 1.8 16.8a16.6 16.6 0 0 0 5 2.5l1.1-1.7c-.6-.2-1.2-.5-1.7-.9l.4-.3a11.8 11.8 0 0 0 10.2 0l.4.3c-.5.4-1.1.7-1.7.9l1.1 1.7a16.5 16.5 0 0 0 5-2.5c.5-4.4-.8-8.2-2.3-11.5zM8.7 14.5c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6.6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z" />
    </svg>
  );
}
