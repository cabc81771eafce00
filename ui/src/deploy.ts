// Deployment settings: the shell hands them over as `window.__ORVEN_DEPLOY__` (docs/bridge.md);
// the repository's config/deploy.json is compiled in as the defaults for any key it lacks.
import defaults from "../../config/deploy.json";
import type { ModInfo } from "./records";

export interface ServerEntry {
  id: number | string;
  name: string;
  ip: string;
  port: number;
  /** None when the deployment's entry names none. */
  queryPort: number | undefined;
  map: string;
  description: string;
  image: string;
  mods: ModInfo[];
}

interface InfoCard {
  id: number;
  title: string;
  image: string;
  url: string;
}

declare global {
  interface Window {
    __ORVEN_DEPLOY__?: Record<string, unknown>;
  }
}

const deploy: Record<string, unknown> = {
  ...(defaults as Record<string, unknown>),
  ...(typeof window !== "undefined" ? (window.__ORVEN_DEPLOY__ ?? {}) : {}),
};

function text(key: string): string {
  const value = deploy[key];
  return typeof value === "string" ? value : "";
}

function list(key: string): Record<string, unknown>[] {
  const value = deploy[key];
  return Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => !!v && typeof v === "object") : [];
}

const str = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const num = (v: unknown, fallback = 0): number => (typeof v === "number" ? v : fallback);

function modList(v: unknown): ModInfo[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((m): ModInfo[] => {
    if (Array.isArray(m) && m.length === 2) return [{ workshop_id: String(m[0]), name: String(m[1]) }];
    if (m && typeof m === "object") {
      const r = m as Record<string, unknown>;
      return [{ workshop_id: String(r.workshop_id ?? ""), name: str(r.name) }];
    }
    return [];
  });
}

export const BUILTIN_SERVERS: ServerEntry[] = list("BUILTIN_SERVERS").map((s, i) => ({
  id: typeof s.id === "number" || typeof s.id === "string" ? s.id : i + 1,
  name: str(s.name),
  ip: str(s.ip),
  port: num(s.port),
  // A missing query port is sent as missing: the back end refuses such a query by
  // itself.
  queryPort: typeof s.queryPort === "number" ? s.queryPort : undefined,
  map: str(s.map),
  description: str(s.description),
  image: str(s.image, "/background.png"),
  mods: modList(s.mods),
}));

// The four article cards: titles and pictures are the page's own, the addresses are settings.
const INFO_CARD_LOOK = [
  { id: 0, title: "Наши правила", image: "/rules.jpg" },
  { id: 1, title: "Контент и особенности", image: "/content.jpg" },
  { id: 2, title: "Ивенты", image: "/events.jpg" },
  { id: 3, title: "Наша стройка", image: "/building.jpg" },
];

export const INFO_CARDS: InfoCard[] = INFO_CARD_LOOK.map((look, i) => {
  const given = list("INFO_CARDS")[i] ?? {};
  return {
    id: num(given.id, look.id),
    title: str(given.title, look.title),
    image: str(given.image, look.image),
    url: str(given.url),
  };
});

export const FALLBACK_STEAM_ID = text("FALLBACK_STEAM_ID");
export const COMMUNITY_PAGE_URL = text("COMMUNITY_PAGE_URL");
export const DISCORD_INVITE_URL = text("DISCORD_INVITE_URL");
export const SHOP_API_URL = text("SHOP_API_URL");
// The fallback id stands for a player without Steam, so it is never an administrator's.
export const ADMIN_STEAM_IDS: string[] = Array.isArray(deploy.ADMIN_STEAM_IDS)
  ? deploy.ADMIN_STEAM_IDS.filter((v): v is string => typeof v === "string" && v !== FALLBACK_STEAM_ID)
  : [];
