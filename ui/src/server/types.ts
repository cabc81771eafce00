// Records the server views exchange with the back end.

import type { ModInfo } from "../deploy";

export type{ModInfo, ServerEntry} from '../deploy';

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

export type ModStatuses = Record<string, ModStatus>;

