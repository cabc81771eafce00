import { useEffect, useRef, useState } from "react";
import FireParticles from "./FireParticles";

interface LoadingScreenProps {
  onComplete(): void;
}

const STEP_MS = 50;
const SHOWN_MS = 3000;
const PARTICLES = 20;

/** The loading screen of the document itself, shown before the page's script ran (index.html). */
interface DocumentScreen {
  shownAt: number;
  progress: number;
  timer: number;
}

declare global {
  interface Window {
    __ORVEN_LOADING__?: DocumentScreen;
  }
}

interface Start {
  shownAt: number;
  progress: number;
  particles: { left: string; animationDelay: string; animationDuration: string }[];
}

// The document's screen stops counting and hands over when it was shown, how far it counted and
// where its particles are, so that the elements it painted carry on unchanged. Without it (the
// page's script run on its own) the screen starts here, with particles placed at random.
function takeOver(): Start {
  const shown = window.__ORVEN_LOADING__;
  if (shown) clearInterval(shown.timer);
  const placed = document.querySelectorAll<HTMLElement>(".loading-screen .fire-particle");
  const particles = Array.from({ length: PARTICLES }, (_, i) => {
    const style = placed[i]?.style;
    return style
      ? { left: style.left, animationDelay: style.animationDelay, animationDuration: style.animationDuration }
      : {
          left: `${Math.random() * 100}%`,
          animationDelay: `${Math.random() * 2}s`,
          animationDuration: `${2 + Math.random() * 2}s`,
        };
  });
  return { shownAt: shown?.shownAt ?? performance.now(), progress: shown?.progress ?? 0, particles };
}

export default function LoadingScreen({ onComplete }: LoadingScreenProps) {
  const [start] = useState(takeOver);
  // The fill's width and the text's fade rise together, 2 % every 50 ms.
  const [progress, setProgress] = useState(start.progress);
  const progressRef = useRef(start.progress);
  const firstTimers = useRef(true);

  // Every new handler restarts the timers; the counters keep their values. The first ones count
  // from when the screen was first shown.
  useEffect(() => {
    let counter: ReturnType<typeof setInterval> | undefined;
    if (progressRef.current < 100) {
      counter = setInterval(() => {
        progressRef.current = Math.min(100, progressRef.current + 2);
        setProgress(progressRef.current);
        if (progressRef.current >= 100) clearInterval(counter);
      }, STEP_MS);
    }
    const left = firstTimers.current ? SHOWN_MS - (performance.now() - start.shownAt) : SHOWN_MS;
    firstTimers.current = false;
    const done = setTimeout(onComplete, Math.max(0, left));
    return () => {
      clearInterval(counter);
      clearTimeout(done);
    };
  }, [onComplete, start]);

  const fade = { opacity: progress / 100 };
  return (
    <div className="loading-screen">
      <FireParticles count={PARTICLES} style={(i) => start.particles[i]} />
      <div className="loading-center">
        <div className="loading-logo-wrap" style={fade}>
          <div className="loading-logo-glow" />
          <img className="loading-logo" src="/fire-logo.png" alt="ОРВЕН" />
        </div>
        <h1 className="loading-title" style={fade}>
          ОРВЕН
        </h1>
        <div className="loading-bar">
          <div className="loading-bar-fill" style={{ width: `${progress}%` }} />
          <div className="loading-bar-shine" />
        </div>
        <div className="loading-text" style={fade}>
          Загрузка...
        </div>
      </div>
    </div>
  );
}
