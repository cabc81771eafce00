// Records the server views exchange with the back end.

import type { ModStatus } from "../records";

export type { ModInfo, ModStatus, ServerStatus } from "../records";
export type { ServerEntry } from "../deploy";

export type ModStatuses = Record<string, ModStatus>;
