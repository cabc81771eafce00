import { backend } from "../bridge";
import type { ModInfo, ModStatus, ModStatuses } from "./types";

// The record the back end expects: both fields as strings, a nameless mod as "Mod".
export function modRecord(mod: ModInfo): ModInfo {
  const name = mod.name === undefined || mod.name === null || mod.name === "" ? "Mod" : String(mod.name);
  return { workshop_id: String(mod.workshop_id), name };
}

export function modId(mod: ModInfo): string {
  return String(mod.workshop_id);
}

// Asks for the mods' states, falling back to the older commands when a newer one fails;
// `apply` receives the first answer that came. Resolves once the chain has ended.
export async function checkModStatuses(list: ModInfo[], apply: (statuses: ModStatuses) => void): Promise<void> {
  if (list.length === 0) return;
  const workshopIds = list.map(modId);
  try {
    const answer = await backend.check_mods_with_versions({ mods: list.map(modRecord) });
    console.log("[Mods] Status:", answer);
    apply(asStatuses(answer));
    return;
  } catch (error) {
    console.log("[Mods] Fallback to steam_check_all_mods:", error);
  }
  try {
    const answer = await backend.steam_check_all_mods({ workshopIds });
    apply(asStatuses(answer));
    return;
  } catch (error) {
    console.log("[Mods] Fallback to legacy check:", error);
  }
  try {
    const answer = await backend.check_all_mods({ workshopIds });
    const statuses: ModStatuses = {};
    for (const [id, installed] of Object.entries(asObject(answer))) {
      statuses[id] = {
        installed: installed === true,
        subscribed: false,
        downloading: false,
        needs_update: false,
        version_mismatch: false,
      };
    }
    apply(statuses);
  } catch (error) {
    console.error("Check mods error:", error);
  }
}

function asObject(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function asStatuses(value: unknown): ModStatuses {
  return asObject(value) as ModStatuses;
}

interface ModView {
  installed: boolean;
  downloading: boolean;
  progress: number;
  needsUpdate: boolean;
}

export function modView(status: ModStatus | undefined): ModView {
  return {
    installed: status?.installed === true,
    downloading: status?.downloading === true,
    progress: typeof status?.download_progress === "number" ? status.download_progress : 0,
    needsUpdate: status?.needs_update === true || status?.version_mismatch === true,
  };
}

interface ReadyCount {
  installed: number;
  total: number;
  allReady: boolean;
  percent: number;
}

export function readyCount(mods: ModInfo[], statuses: ModStatuses): ReadyCount {
  const total = mods.length;
  const installed = mods.filter((mod) => modView(lookup(statuses, modId(mod))).installed).length;
  return {
    installed,
    total,
    allReady: total === 0 || installed === total,
    percent: total === 0 ? 100 : Math.round((installed * 100) / total),
  };
}

// Own keys only: a workshop id such as "constructor" must not find Object's members.
export function lookup(statuses: ModStatuses, id: string): ModStatus | undefined {
  return Object.prototype.hasOwnProperty.call(statuses, id) ? statuses[id] : undefined;
}

export function missingMods(mods: ModInfo[], statuses: ModStatuses): ModInfo[] {
  return mods.filter((mod) => !modView(lookup(statuses, modId(mod))).installed);
}
