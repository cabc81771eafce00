// The server page's launch, from the press to the end of the game, as one reducer over named
// states. Through Steam the game comes late: Steam starts its compatibility layer first (seconds
// with Steam running, minutes for a cold Steam or a first run), so a "not running" means
// "not yet" until the game has been seen once.
import { useEffect, useRef, useState } from "react";

import { backend, quiet } from "../bridge";

import type { ModInfo, ServerEntry } from "./types";
import { modRecord } from "./mods";

const WATCH_MS = 3000;
// As long as the back end keeps its Steam connection given up for a game not yet seen.
const START_GRACE_MS = 5 * 60 * 1000;
// A refusal the player can mend (a nickname Steam would split, mods that could not be linked)
// begins with "[refused:<code>] " (docs/bridge.md); the text after it is for the player.
const PLAYER_REFUSAL = /^\[refused:[a-z-]+\] /;

type LaunchState =
  | {
      name: "idle";
      note?: string;
    } // note: what the player is told about the last refusal
  | { name: "asking" } // launch_game sent, not answered yet
  | { name: "pending"; since: number } // asked; the game not seen yet
  | { name: "running" }; // the game seen; it ends at the first "not running"

type LaunchEvent =
  | { type: "press" }
  | {
      type: "answered";
      at: number;
    }
  | { type: "refused"; error: unknown }
  | { type: "checked"; running: boolean; at: number }
  | { type: "check failed"; at: number };

const IDLE: LaunchState = {
  name: "idle",
};

function launchReducer(state: LaunchState, event: LaunchEvent): LaunchState {
  switch (event.type) {
    case "press":
      return state.name === "idle" ? { name: "asking" } : state;
    case "answered":
      return state.name === "asking" ? { name: "pending", since: event.at } : state;
    case "refused":
      if (state.name !== "asking") return state;
      return { name: "idle", note: playerNote(event.error) };
    case "checked":
      if (state.name === "running") return event.running ? state : IDLE;
      if (state.name !== "pending") return state;
      return event.running ? { name: "running" } : expired(state, event.at);
    case "check failed":
      return state.name === "pending" ? expired(state, event.at) : state;
  }
}

function expired(state: { name: "pending"; since: number }, at: number): LaunchState {
  return at - state.since >= START_GRACE_MS ? IDLE : state;
}

function playerNote(error: unknown): string | undefined {
  if (typeof error !== "string") return undefined;
  const marker = PLAYER_REFUSAL.exec(error);
  return marker ? error.slice(marker[0].length) : undefined;
}

export const isLaunching = (state: LaunchState) => state.name === "asking" || state.name === "pending";
export const isInGame = (state: LaunchState) => state.name === "running";

/**
 * The launch of one server page: the state, and the press. `shown()` turns false when the page
 * is left; answers after that change nothing.
 */
export function useLaunch(server: ServerEntry, mods: () => ModInfo[], shown: () => boolean) {
  const [state, setState] = useState<LaunchState>(IDLE);
  // Handlers started long ago read the current state, not that of their render.
  const current = useRef<LaunchState>(IDLE);

  const dispatch = (event: LaunchEvent) => {
    if (!shown()) return current.current;
    const before = current.current;
    const after = launchReducer(before, event);
    if (after === before) return after;
    current.current = after;
    setState(after);
    if (before.name === "running" && after.name === "idle") {
      console.log("[Game] DayZ closed, resetting state");
      quiet(backend.clear_discord_presence());
    } else if (before.name === "pending" && after.name === "idle") {
      console.log("[Game] DayZ did not appear, resetting state");
    }
    return after;
  };

  const watching = state.name === "pending" || state.name === "running";
  useEffect(() => {
    if (!watching) return;
    const watch = setInterval(async () => {
      try {
        const running = await backend.is_game_running();
        dispatch({ type: "checked", running: running === true, at: Date.now() });
      } catch (error) {
        if (!shown()) return;
        console.log("[Game] Check failed:", error);
        dispatch({ type: "check failed", at: Date.now() });
      }
    }, WATCH_MS);
    return () => clearInterval(watch);
  }, [watching]);

  const launch = async () => {
    console.log("=== PLAY BUTTON CLICKED ===");
    const before = current.current;
    if (dispatch({ type: "press" }) === before) {
      console.log("Already launching or in game");
      return;
    }
    console.log("Set launching = true");
    const records = mods().map(modRecord);
    console.log("Mods:", records);
    console.log("Server:", server.ip, server.port);
    try {
      const answer = await backend.launch_game({ serverIp: server.ip, serverPort: server.port, mods: records });
      console.log("Launch SUCCESS:", answer);
      dispatch({ type: "answered", at: Date.now() });
    } catch (error) {
      console.error("Launch ERROR:", error);
      dispatch({ type: "refused", error });
    }
  };

  return { state, launch };
}
