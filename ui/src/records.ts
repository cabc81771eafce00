// The records the page and the program exchange, in one module that imports nothing of the page:
// every other module may take its types from here without going in a circle.

/** settings.json, as get_settings answers it and save_settings takes it. */
export interface Settings {
  game_path: string;
  mods_path: string;
  steam_path: string;
  nickname: string;
}

/** What auto_detect_paths found: a key only for a folder it found. */
export interface DetectedPaths {
  gamePath?: string;
  modsPath?: string;
  steamPath?: string;
}

export interface ModInfo {
  workshop_id: string;
  name: string;
}

/**
 * One server to ask. A deployment entry without a query port sends none; the back end refuses
 * that.
 */
export interface ServerQuery {
  ip: string;
  port: number;
  queryPort: number | undefined;
}

export interface ServerStatus {
  online?: boolean;
  players?: number;
  max_players?: number;
  ping?: number;
  name?: string | null;
  map?: string | null;
  time?: string | null;
  mods?: ModInfo[];
}

export interface PlayerEntry {
  name: string;
  score: number;
  duration: number;
}

export interface ModStatus {
  installed: boolean;
  subscribed: boolean;
  downloading: boolean;
  needs_update: boolean;
  download_progress?: number;
  size_on_disk?: number;
  folder?: string | null;
  local_version?: string | null;
  workshop_version?: string | null;
  version_mismatch: boolean;
}

/** The messages of an update's download channel. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** An update the shell offers. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  /** Why this copy cannot take the update (how it was installed): then nothing is downloaded. */
  blocked?: string;
  rawJson: Record<string, unknown>;
}

/** Request headers as the shell takes them: name and value pairs. */
export type HeaderPairs = [string, string][];
