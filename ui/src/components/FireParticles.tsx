import type { CSSProperties } from "react";

interface FireParticlesProps {
  count?: number;
  /** Per-particle placement and timing; without it the stylesheet's shared timing applies. */
  style?(index: number): CSSProperties;
}

/** The shared fire particles, filling their container (odd ones amber sparks, every third red-orange). */
export default function FireParticles({ count = 20, style }: FireParticlesProps) {
  return (
    <div className="fire-particles" aria-hidden="true">
      {Array.from({ length: count }, (_, i) => (
        <span key={i} className="fire-particle" style={style?.(i)} />
      ))}
    </div>
  );
}
