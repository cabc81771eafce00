// Placeholder: the server list view replaces this file.
import type { ServerEntry } from "../deploy";

export interface ServerListProps {
  onServerSelect(server: ServerEntry): void;
  onTotalOnlineChange(total: number): void;
  onShopClick(): void;
}

export default function ServerList(_props: ServerListProps) {
  return <div className="server-list" />;
}
