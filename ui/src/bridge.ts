// The page reaches the program only through the globals the shell injects before any page script
// (docs/bridge.md). Back-end commands and the shell's "plugin:<facility>|<command>" functions go
// through the same `invoke`.
import type { Commands, Facilities, Sent } from "./calls";
import { bridge } from "./channel";

type Args = Record<string, unknown>;

/** The system the program runs on, as its bridge says; Windows when it says nothing. */
export function platform(): "linux" | "windows" {
  return window.__ORVEN__?.platform === "linux" ? "linux" : "windows";
}

/**
 * Sends one call by its bridge name; resolves with its JSON answer, rejects with the error value.
 */
function send(name: string, args: object = {}): Promise<unknown> {
  try {
    return bridge().invoke(name, args as Args);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The calls are reached by property, so that no call site names one in a string: the compiler
// knows every name and what each takes and answers (calls.ts).
function calls<T>(nameOf: (key: string) => string): Sent<T> {
  return new Proxy({} as Sent<T>, {
    get: (_target, key) => (args?: object) => send(nameOf(String(key)), args),
  });
}

/** The back end's commands: `backend.get_settings()`. */
export const backend = calls<Commands>((command) => command);

/** The shell's own functions by facility: `shell.updater.check()`. */
export const shell: { [F in keyof Facilities]: Sent<Facilities[F]> } = new Proxy({} as never, {
  get: (_target, facility) => calls((command) => `plugin:${String(facility)}|${command}`),
});

/** Sent with a handler that drops any failure silently. */
export function quiet(sent: Promise<unknown>): void {
  sent.catch(() => {});
}

/** Sent and forgotten: no handler, so a failure reaches the console only as an unhandled rejection. */
export function forget(sent: Promise<unknown>): void {
  void sent;
}

/** The text a caught error shows as, for the few places that show one. */
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  if (error && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message) return message;
    try {
      const json = JSON.stringify(error);
      if (json && json !== "{}") return json;
    } catch {
      /* unserialisable: fall through */
    }
  }
  return fallback;
}
