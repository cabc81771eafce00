import { useEffect, useState } from "react";
import { amount, records, shopApi, shortDate, type PurchaseRecord } from "../shop/api";
import { useShown } from "../useShown";

interface PurchaseHistoryProps {
  steamId: string;
  /** Base address of the shop service. */
  apiUrl: string;
}

export default function PurchaseHistory({ steamId, apiUrl }: PurchaseHistoryProps) {
  const [purchases, setPurchases] = useState<PurchaseRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const shown = useShown();

  useEffect(() => {
    void (async () => {
      try {
        const answer = await shopApi.purchases(steamId, apiUrl);
        if (!shown()) return;
        if (answer.success === true) setPurchases(records<PurchaseRecord>(answer.purchases));
      } catch (error) {
        if (shown()) console.error("Error loading history:", error);
      } finally {
        if (shown()) setLoading(false);
      }
    })();
  }, [steamId, apiUrl, shown]);

  if (loading) return <div className="history-loading">Загрузка истории...</div>;
  if (purchases.length === 0) {
    return (
      <div className="history-empty">
        <span className="history-empty-icon">📭</span>
        <p>История покупок пуста</p>
      </div>
    );
  }
  return (
    <div className="purchase-history">
      {purchases.map((p, i) => {
        const delivered = p.status === "delivered";
        const status = typeof p.status === "string" ? p.status : "";
        return (
          <div key={i} className={`history-item ${status}`}>
            <span className="history-icon">{delivered ? "✅" : "⏳"}</span>
            <div className="history-info">
              <span className="history-name">{p.product_name}</span>
              <span className="history-date">{shortDate(p.created_at)}</span>
            </div>
            <span className="history-price">-{amount(p.price)} ОМ</span>
            <span className={`history-status ${status}`}>{delivered ? "Получено" : "Ожидает"}</span>
          </div>
        );
      })}
    </div>
  );
}
