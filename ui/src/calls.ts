// Every call the page can make to the program, each declared once with its arguments and its
// answer: the back end's commands, and the shell's own functions, which the bridge names
// "plugin:<facility>|<command>". The page reaches them only through `backend` and `shell` of
// bridge.ts, typed from these declarations. tests/calls-match-program.mjs holds the names
// against the program's own tables, and the compiler checks the browser suites' default answers
// against the answers here (tests/default-answers.mjs).
import type { Channel } from "./channel";
import type {
  DetectedPaths,
  DownloadEvent,
  HeaderPairs,
  ModInfo,
  ModStatus,
  PlayerEntry,
  ServerQuery,
  ServerStatus,
  Settings,
  UpdateMetadata,
} from "./records";

interface WorkshopId {
  workshopId: string;
}

interface WorkshopIds {
  workshopIds: string[];
}

/** The back end's commands: one method a command, its answer as the method's result. */
export interface Commands {
  get_settings(): Settings;
  save_settings(args: { settings: Settings }): true;
  save_nickname(args: { nickname: string }): true;
  auto_detect_paths(): DetectedPaths;
  launch_game(args: { serverIp: string; serverPort: number; mods: ModInfo[] }): true;
  is_game_running(): boolean;
  window_close(): null;
  window_minimize(): null;
  window_maximize(): null;
  open_url(args: { url: string }): true;
  open_discord(): true;
  query_server(args: ServerQuery): ServerStatus;
  /** Keyed by the server's address and game port joined by a colon. */
  query_servers(args: { servers: ServerQuery[] }): Record<string, ServerStatus>;
  get_server_players(args: { ip: string; queryPort: number }): PlayerEntry[];
  steam_available(): boolean;
  steam_run_callbacks(): null;
  check_mod(args: WorkshopId): boolean;
  check_all_mods(args: WorkshopIds): Record<string, boolean>;
  check_mods_with_versions(args: { mods: ModInfo[] }): Record<string, ModStatus>;
  steam_check_all_mods(args: WorkshopIds): Record<string, ModStatus>;
  steam_mod_status(args: WorkshopId): ModStatus;
  steam_subscribe(args: WorkshopId): true;
  steam_unsubscribe(args: WorkshopId): true;
  /** How many subscriptions were asked for. */
  steam_subscribe_all(args: WorkshopIds): number;
  steam_download_mod(args: WorkshopId & { highPriority: boolean }): boolean;
  /** How many downloads were started. */
  steam_download_all(args: WorkshopIds): number;
  repair_mod(args: WorkshopId): true;
  open_mod_folder(args: WorkshopId): true;
  delete_mod_folder(args: WorkshopId): true;
  get_steam_id(): string;
  subscribe_mod(args: WorkshopId): true;
  open_workshop(args: WorkshopId): true;
  update_mods_via_steam(): true;
  set_discord_presence(args: { players: number; maxPlayers: number }): boolean;
  clear_discord_presence(): boolean;
  discord_available(): boolean;
  ftp_add_purchase(args: {
    steamId: string;
    purchaseId: string;
    productName: string;
    productType: string;
    productData: unknown;
  }): true;
}

interface DownloadArgs {
  onEvent: Channel<DownloadEvent>;
  rid: number;
  headers?: HeaderPairs;
}

interface DialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** The shell's own functions, by facility. */
export interface Facilities {
  app: { version(): string; name(): string; identifier(): string; bundle_type(): string };
  opener: { open_url(args: { url: string }): null };
  process: { exit(args: { code?: number }): null; restart(): null };
  updater: {
    check(): UpdateMetadata | null;
    /** The handle of the downloaded bytes. */
    download(args: DownloadArgs): number;
    install(args: { updateRid: number; bytesRid: number }): null;
    download_and_install(args: DownloadArgs): null;
  };
  resources: { close(args: { rid: number }): null };
  dialog: {
    /** The chosen path (a list when `multiple`), or null when cancelled. */
    open(args: { options: DialogOptions }): string | string[] | null;
  };
}

type Method = (...args: never[]) => unknown;
type FacilityName = keyof Facilities & string;

/** The name the bridge carries for each of the shell's functions. */
type FacilityCallName = {
  [F in FacilityName]: `plugin:${F}|${keyof Facilities[F] & string}`;
}[FacilityName];

/** Every name the page can send. */
export type CallName = keyof Commands | FacilityCallName;

type MethodOf<N extends CallName> = N extends keyof Commands
  ? Commands[N]
  : N extends `plugin:${infer F extends FacilityName}|${infer C}`
    ? C extends keyof Facilities[F]
      ? Facilities[F][C]
      : never
    : never;

type Declared<N extends CallName> = MethodOf<N> extends Method ? MethodOf<N> : never;

/** The answer a call resolves with. */
export type AnswerOf<N extends CallName> = ReturnType<Declared<N>>;

/** Each call as the page makes it: the same arguments, the answer as a promise. */
export type Sent<T> = {
  [K in keyof T]: T[K] extends (...args: infer A) => infer R ? (...args: A) => Promise<R> : never;
};
