// What the page's endless decorative motion costs while the window sits at rest.
// - The motions that stay on screen at rest (the title bar's flame and dot, a server's online dot)
//   are stepped here, five times a second, by one timer: an element marked `data-motion` takes the
//   next sample of its curve. The engine ticks an endless CSS animation on every display frame,
//   even one that only changes five times a second, and keeps its display link running at 60 Hz
//   between the steps; a timer wakes it for the steps alone.
// - Nothing moves while nobody can see it: the window minimized or hidden (the engine marks the
//   document hidden then) or the game running in front of it. The timer stops, each element holds
//   its sample, and the stylesheet pauses every CSS animation under the root's "motion-paused"
//   class (the short ones and those under the pointer).
import { useEffect } from "react";

const STEP_MS = 200;

// Each curve: an ease-in-out cycle sampled every step (float 3 s, pulse 2 s), written as a style.
type Curve = { property: "transform" | "opacity"; samples: readonly number[]; value: (x: number) => string };
const CURVES: Record<string, Curve> = {
  float: {
    property: "transform",
    samples: [0, -0.14, -0.59, -1.33, -2.23, -3.07, -3.67, -3.97, -3.97, -3.67, -3.07, -2.23, -1.33, -0.59, -0.14],
    value: (y) => `translateY(${y}px)`,
  },
  pulse: {
    property: "opacity",
    samples: [1, 0.98, 0.9, 0.8, 0.72, 0.7, 0.72, 0.8, 0.9, 0.98],
    value: (o) => String(o),
  },
};

// Steps taken while the motion could be seen; an element's phase counts from the step it came in.
let clock = 0;
const stepped = new Map<HTMLElement, { motion: string; since: number }>();
let timer: ReturnType<typeof setTimeout> | undefined;
let gameInFront = false;

function step(): void {
  // An element that left the page is forgotten; one that lost its mark gets its own style back.
  for (const [element, { motion }] of stepped) {
    if (element.isConnected && element.dataset.motion === motion) continue;
    stepped.delete(element);
    if (element.isConnected) element.style.removeProperty(CURVES[motion].property);
  }
  for (const element of document.querySelectorAll<HTMLElement>("[data-motion]")) {
    const motion = element.dataset.motion ?? "";
    const curve = CURVES[motion];
    if (!curve) continue;
    let entry = stepped.get(element);
    if (!entry) stepped.set(element, (entry = { motion, since: clock }));
    const value = curve.value(curve.samples[(clock - entry.since) % curve.samples.length]);
    // An unchanged sample is not written, so nothing is repainted for it.
    if (element.style.getPropertyValue(curve.property) !== value) element.style.setProperty(curve.property, value);
  }
}

// Every step falls on the same 200 ms grid of the page's clock.
function schedule(): void {
  timer = setTimeout(
    () => {
      clock += 1;
      step();
      schedule();
    },
    STEP_MS - (performance.now() % STEP_MS),
  );
}

function apply(): void {
  const unseen = gameInFront || document.visibilityState === "hidden";
  document.documentElement.classList.toggle("motion-paused", unseen);
  if (unseen && timer !== undefined) {
    clearTimeout(timer);
    timer = undefined;
  } else if (!unseen && timer === undefined) {
    step();
    schedule();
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
    return () => {
      document.removeEventListener("visibilitychange", apply);
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
  }, []);
}
