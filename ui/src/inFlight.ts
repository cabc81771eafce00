import { useCallback, useRef, useState } from "react";

/**
 * One request at a time for an action: while one sent through `run` is in flight, `busy` is true
 * (for the button to show it) and any further `run` is dropped, even before the button has been
 * drawn disabled, so a double click sends one request.
 */
export function useInFlight(): [busy: boolean, run: (send: () => Promise<unknown>) => void] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback((send: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    void send()
      .catch(() => {})
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, []);
  return [busy, run];
}
