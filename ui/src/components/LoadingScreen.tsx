import { useEffect, useMemo, useRef, useState } from "react";
import FireParticles from "./FireParticles";

export interface LoadingScreenProps {
  onComplete(): void;
}

const STEP_MS = 50;
const SHOWN_MS = 3000;

export default function LoadingScreen({ onComplete }: LoadingScreenProps) {
  // The fill's width and the text's fade rise together, 2 % every 50 ms.
  const [progress, setProgress] = useState(0);
  const progressRef = useRef(0);
  const particles = useMemo(
    () =>
      Array.from({ length: 20 }, () => ({
        left: `${Math.random() * 100}%`,
        animationDelay: `${Math.random() * 2}s`,
        animationDuration: `${2 + Math.random() * 2}s`,
      })),
    [],
  );

  // Every new handler restarts the timers; the counters keep their values.
  useEffect(() => {
    let counter: ReturnType<typeof setInterval> | undefined;
    if (progressRef.current < 100) {
      counter = setInterval(() => {
        progressRef.current = Math.min(100, progressRef.current + 2);
        setProgress(progressRef.current);
        if (progressRef.current >= 100) clearInterval(counter);
      }, STEP_MS);
    }
    const done = setTimeout(onComplete, SHOWN_MS);
    return () => {
      clearInterval(counter);
      clearTimeout(done);
    };
  }, [onComplete]);

  const fade = { opacity: progress / 100 };
  return (
    <div className="loading-screen">
      <FireParticles style={(i) => particles[i]} />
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
