// The page's endless decorative motion stops while nobody can see it: the window minimized or
// hidden (the engine marks the document hidden then) or the game running in front of it. The
// stylesheet pauses every animation under the root's "motion-paused" class.
import { useEffect } from "react";

let gameInFront = false;

function apply(): void {
  const unseen = gameInFront || document.visibilityState === "hidden";
  document.documentElement.classList.toggle("motion-paused", unseen);
}

/** The server page reports here whether the game it started is running. */
export function setGameInFront(running: boolean): void {
  gameInFront = running;
  apply();
}

/** Used once by App: follows the window's visibility for as long as the page lives. */
export function useMotionPause(): void {
  useEffect(() => {
    apply();
    document.addEventListener("visibilitychange", apply);
    return () => document.removeEventListener("visibilitychange", apply);
  }, []);
}
