// What the page's endless decorative motion costs while the window sits at rest.
// - It stops while nobody can see it: the window minimized or hidden (the engine marks the
//   document hidden then) or the game running in front of it. The stylesheet pauses every
//   animation under the root's "motion-paused" class.
// - The motions that stay on screen step five times a second (styles.css). Started on one shared
//   200 ms grid, all of them step in the same frame, so the engine wakes five times a second
//   however many of them run, instead of five times a second for each.
import { useEffect } from "react";

const STEP_MS = 200;

let gameInFront = false;

function alignSteps(): void {
  for (const animation of document.getAnimations()) {
    const start = animation.startTime;
    if (typeof start !== "number" || animation.effect?.getTiming().iterations !== Infinity) continue;
    const onGrid = Math.floor(start / STEP_MS) * STEP_MS;
    if (onGrid !== start) animation.startTime = onGrid;
  }
}

function apply(): void {
  const root = document.documentElement;
  const wasPaused = root.classList.contains("motion-paused");
  const unseen = gameInFront || document.visibilityState === "hidden";
  root.classList.toggle("motion-paused", unseen);
  // Resumed animations take a new start time once they run again.
  if (wasPaused && !unseen) {
    void Promise.allSettled(document.getAnimations().map((a) => a.ready)).then(alignSteps);
  }
}

/** The server page reports here whether the game it started is running. */
export function setGameInFront(running: boolean): void {
  gameInFront = running;
  apply();
}

/** Used once by App: follows the window's visibility for as long as the page lives. */
export function useRestfulMotion(): void {
  useEffect(() => {
    apply();
    document.addEventListener("visibilitychange", apply);
    document.addEventListener("animationstart", alignSteps, true);
    return () => {
      document.removeEventListener("visibilitychange", apply);
      document.removeEventListener("animationstart", alignSteps, true);
    };
  }, []);
}
