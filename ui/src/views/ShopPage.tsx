// Placeholder: the shop view replaces this file.
export interface ShopPageProps {
  onBack(): void;
  /** The player's Steam id; null when start-up could not read the settings. */
  steamId: string | null;
  onAdminClick(): void;
}

export default function ShopPage(_props: ShopPageProps) {
  return <div className="shop-page" />;
}
