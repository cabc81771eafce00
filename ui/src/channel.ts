// The shell's globals, injected before any page script (docs/bridge.md), and the one-way channels
// it delivers messages on. The catalogue of calls names a channel's type, so this module knows
// nothing of the catalogue.

type Args = Record<string, unknown>;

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

export function bridge(): OrvenBridge {
  const b = window.__ORVEN__;
  if (!b) throw "bridge not available";
  return b;
}

/** A one-way channel from the shell; put it in a call's argument, where it serialises to its id. */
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
