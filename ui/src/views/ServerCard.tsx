import { memo } from "react";
import FireParticles from "../components/FireParticles";
import { pressable } from "../pressable";
import { statusFigures } from "../server/status";
import type { ServerEntry, ServerStatus } from "../server/types";
import "../server/gloss.css";
import "./ServerCard.css";

interface Props {
  server: ServerEntry;
  status?: ServerStatus;
  onClick: () => void;
}

// Twenty particles spread along the strip, the last one kept off the right edge.
const particlePlace = (i: number) => ({ left: `calc((100% - 30px) * ${i} / 20)` });

function ServerCard({ server, status, onClick }: Props) {
  const figures = statusFigures(status);
  return (
    // The whole card is the control: its "ИГРАТЬ" is a label of it, with no action of its own.
    <div className="server-card" {...pressable(onClick)}>
      <div className="server-card-shade" />
      <div className="server-card-fire">
        <FireParticles style={particlePlace} />
      </div>
      <div className="server-card-flame" />
      <div className="server-card-top">
        <div className="server-card-badge server-card-time">{"🕐 " + figures.time}</div>
        <div className={"server-card-badge server-card-state " + (figures.online ? "online" : "offline")}>
          <span className="server-card-dot" data-motion={figures.online ? "pulse" : undefined} />
          {figures.online ? "ОНЛАЙН" : "ОФЛАЙН"}
        </div>
      </div>
      <div className="server-card-content">
        <div className="server-card-name">
          <span className="server-card-bolt">⚡</span>
          <span className="server-card-title">{server.name}</span>
        </div>
        <div className="server-card-info">
          <div className="server-card-cell">
            <span className="server-card-label">ИГРОКИ</span>
            <span className="server-card-value server-card-players">
              {figures.players}/{figures.maxPlayers}
            </span>
          </div>
          <div className="server-card-cell">
            <span className="server-card-label">КАРТА</span>
            <span className="server-card-value server-card-map">{server.map}</span>
          </div>
          <div className="server-card-cell">
            <span className="server-card-label">ПИНГ</span>
            <span className="server-card-value server-card-ping">{figures.ping + " ms"}</span>
          </div>
        </div>
        <div className="server-card-footer">
          <span className="server-card-address">
            <ScreenIcon />
            {server.ip + ":" + server.port}
          </span>
          <span className="server-card-play gloss">ИГРАТЬ</span>
        </div>
      </div>
    </div>
  );
}

// The list hands a card the same status object and handler while they stay the same, so a
// refresh that changed nothing leaves the card alone.
export default memo(ServerCard);

function ScreenIcon() {
  return (
    <svg
      width="14"
      height="14"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      aria-hidden="true"
    >
      <rect x="2" y="3" width="20" height="14" rx="2" />
      <path d="M8 21h8M12 17v4" />
    </svg>
  );
}
