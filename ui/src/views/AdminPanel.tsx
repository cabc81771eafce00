// Placeholder: the administration view replaces this file.
export interface AdminPanelProps {
  onBack(): void;
  /** The acting administrator's Steam id; null when start-up could not read the settings. */
  steamId: string | null;
}

export default function AdminPanel(_props: AdminPanelProps) {
  return <div className="admin-panel" />;
}
