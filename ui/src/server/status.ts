import type { ServerStatus } from "./types";

// Used wherever no source names a maximum, and shown for a reported maximum of 0.
export const DEFAULT_MAX_PLAYERS = 60;
// A ping that never came back.
const PING_UNKNOWN_MS = 999;

// Stands in for a server the answer does not contain.
export const FALLBACK_STATUS: ServerStatus = {
  online: false,
  players: 0,
  max_players: DEFAULT_MAX_PLAYERS,
  ping: PING_UNKNOWN_MS,
};

interface StatusFigures {
  online: boolean;
  players: number;
  maxPlayers: number;
  ping: number;
  time: string;
}

// The figures a card or the server page shows for a status, or for none yet.
export function statusFigures(status: ServerStatus | null | undefined): StatusFigures {
  return {
    online: status?.online === true,
    players: numberOr(status?.players, 0),
    maxPlayers: numberOr(status?.max_players, 0) || DEFAULT_MAX_PLAYERS,
    ping: numberOr(status?.ping, PING_UNKNOWN_MS),
    time: typeof status?.time === "string" && status.time !== "" ? status.time : "--:--",
  };
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

// Players of the servers that are online; offline counts are stale.
export function totalOnline(statuses: Record<string, ServerStatus>): number {
  let total = 0;
  for (const status of Object.values(statuses)) {
    if (status?.online === true) total += numberOr(status.players, 0);
  }
  return total;
}
