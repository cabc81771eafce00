import { useCallback, useEffect, useRef } from "react";

/**
 * Tells whether the calling view is still shown. An answer that lands after the view is gone
 * must change nothing: no state, no alert, no follow-up request.
 */
export function useShown(): () => boolean {
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return useCallback(() => shown.current, []);
}
