// The page reaches the program only through the globals the shell injects before any page script
// (docs/bridge.md). Back-end commands and the shell's "plugin:<facility>|<command>" functions go
// through the same `invoke`.

export type Args = Record<string, unknown>;

interface ChannelRef {
  id: number;
  toJSON(): string;
}

interface OrvenBridge {
  invoke(cmd: string, args?: Args): Promise<unknown>;
  channel(onmessage: (message: unknown) => void): ChannelRef;
  /** The system the program runs on: "linux" or "windows". */
  platform?: string;
}

declare global {
  interface Window {
    __ORVEN__?: OrvenBridge;
  }
}

function bridge(): OrvenBridge {
  const b = window.__ORVEN__;
  if (!b) throw "bridge not available";
  return b;
}

/** The system the program runs on, as its bridge says; Windows when it says nothing. */
export function platform(): "linux" | "windows" {
  return window.__ORVEN__?.platform === "linux" ? "linux" : "windows";
}

/** Sends one command; resolves with its JSON answer, rejects with the error value. */
export function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Awaited call whose failure goes to the console as an error after a fixed text. */
export async function invokeLogged<T = unknown>(
  cmd: string,
  args: Args,
  failText: string,
): Promise<{ ok: true; value: T } | { ok: false }> {
  try {
    return { ok: true, value: await invoke<T>(cmd, args) };
  } catch (error) {
    console.error(failText, error);
    return { ok: false };
  }
}

/** Sent with a handler that drops any failure silently. */
export function sendQuiet(cmd: string, args: Args = {}): void {
  invoke(cmd, args).catch(() => {});
}

/** Sent and forgotten: no handler, so a failure reaches the console only as an unhandled rejection. */
export function sendForget(cmd: string, args: Args = {}): void {
  void invoke(cmd, args);
}

/** A one-way channel from the shell; put it in an `invoke` argument, it serialises to its id. */
export class Channel<T = unknown> {
  private readonly ref: ChannelRef;

  constructor(onmessage: (message: T) => void) {
    this.ref = bridge().channel((message) => onmessage(message as T));
  }

  get id(): number {
    return this.ref.id;
  }

  toJSON(): string {
    return this.ref.toJSON();
  }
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
