// Placeholder: the server page view replaces this file.
import type { ServerEntry } from "../deploy";

export interface ServerDetailsProps {
  server: ServerEntry;
  onBack(): void;
}

export default function ServerDetails(_props: ServerDetailsProps) {
  return <div className="server-details" />;
}
