import { backend } from "./bridge";
import { FALLBACK_STEAM_ID } from "./deploy";
import type { DetectedPaths, Settings } from "./records";

export const EMPTY_SETTINGS: Settings = { game_path: "", mods_path: "", steam_path: "", nickname: "" };

const found = (value: unknown): value is string => typeof value === "string" && value !== "";

/** A detected folder replaces the stored one; an absent or empty one keeps it. */
export function withDetected<T extends Partial<Settings>>(base: T, detected: DetectedPaths): T {
  return {
    ...base,
    ...(found(detected.gamePath) ? { game_path: detected.gamePath } : {}),
    ...(found(detected.modsPath) ? { mods_path: detected.modsPath } : {}),
    ...(found(detected.steamPath) ? { steam_path: detected.steamPath } : {}),
  };
}

interface InitHooks {
  openNicknameDialog(): void;
  setSteamId(id: string): void;
}

/**
 * Start-up routine of the page: each call waits for the previous one. A failure of the settings
 * steps skips the rest of them, not the Steam id: the shop and the panel need one either way.
 */
export async function initApp(hooks: InitHooks): Promise<void> {
  try {
    const settings = await backend.get_settings();
    if (!settings?.game_path || !settings?.mods_path) {
      console.log("Auto-detecting paths...");
      const detected = (await backend.auto_detect_paths()) ?? {};
      if (found(detected.gamePath) || found(detected.modsPath) || found(detected.steamPath)) {
        const stored: Settings = {
          game_path: settings?.game_path || "",
          mods_path: settings?.mods_path || "",
          steam_path: settings?.steam_path || "",
          nickname: settings?.nickname || "",
        };
        const record = withDetected(stored, detected);
        await backend.save_settings({ settings: record });
        console.log("Paths auto-detected and saved:", record);
      }
    }
    if (!settings?.nickname) hooks.openNicknameDialog();
  } catch (error) {
    console.error("Error initializing app:", error);
  }
  try {
    const id = await backend.get_steam_id();
    console.log("Steam ID:", id);
    hooks.setSteamId(id);
  } catch (error) {
    console.log("Could not get Steam ID:", error);
    hooks.setSteamId(FALLBACK_STEAM_ID);
  }
}
