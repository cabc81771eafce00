// The page's side of the shell's update facility.
import { shell } from "./bridge";
import { Channel } from "./channel";
import type { DownloadEvent, HeaderPairs, UpdateMetadata } from "./records";

interface DownloadOptions {
  headers?: HeadersInit;
}

/** Request headers travel to the shell as a list of name and value pairs. */
function headerArgs(options?: DownloadOptions): { headers?: HeaderPairs } {
  if (!options?.headers) return {};
  return { headers: Array.from(new Headers(options.headers).entries()) };
}

export class UpdateHandle {
  readonly available = true;
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;
  readonly blocked?: string;
  readonly rawJson: Record<string, unknown>;
  private bytesRid: number | null = null;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
    this.blocked = meta.blocked;
    this.rawJson = meta.rawJson;
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent ?? (() => {}));
    await shell.updater.download_and_install({ ...headerArgs(options), onEvent: channel, rid: this.rid });
  }

  async download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent ?? (() => {}));
    this.bytesRid = await shell.updater.download({
      ...headerArgs(options),
      onEvent: channel,
      rid: this.rid,
    });
  }

  async install(): Promise<void> {
    if (this.bytesRid === null) throw new Error("Update.install called before Update.download");
    await shell.updater.install({ updateRid: this.rid, bytesRid: this.bytesRid });
    this.bytesRid = null;
  }

  async close(): Promise<void> {
    if (this.bytesRid !== null) {
      await shell.resources.close({ rid: this.bytesRid });
      this.bytesRid = null;
    }
    await shell.resources.close({ rid: this.rid });
  }
}

export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const meta = await shell.updater.check();
  return meta ? new UpdateHandle(meta) : null;
}

export async function relaunchApp(): Promise<void> {
  await shell.process.restart();
}
