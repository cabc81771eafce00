import { useEffect, useRef, useState } from "react";
import { ADMIN_STEAM_IDS, SHOP_API_URL } from "../deploy";
import { amount, productType, records, refusal, shopApi, useNotice, type CatalogProduct } from "../shop/api";
import { useDialog } from "../dialog";
import { useShown } from "../useShown";
import PurchaseHistory from "./PurchaseHistory";
import "./Shop.css";

interface ShopPageProps {
  onBack(): void;
  /** The player's Steam id; null until the shell has told it. */
  steamId: string | null;
  onAdminClick(): void;
}

type Tab = "shop" | "history";
const price = (p: CatalogProduct) => (typeof p.price === "number" ? p.price : 0);

export default function ShopPage({ onBack, steamId, onAdminClick }: ShopPageProps) {
  const [products, setProducts] = useState<CatalogProduct[]>([]);
  const [balance, setBalance] = useState(0);
  const [loading, setLoading] = useState(true);
  const [buying, setBuying] = useState<CatalogProduct["id"] | undefined>(undefined);
  const [notice, notify] = useNotice();
  const [tab, setTab] = useState<Tab>("shop");
  const [confirming, setConfirming] = useState<CatalogProduct | null>(null);
  const shown = useShown();

  useEffect(() => {
    setLoading(true);
    // Without an id there is nobody to ask about: stay on the loading screen until it arrives.
    if (steamId === null) return;
    void (async () => {
      try {
        const user = await shopApi.user(steamId);
        if (!shown()) return;
        if (user.success === true) {
          const record = user.user as Record<string, unknown> | undefined;
          if (!record || typeof record !== "object") throw new Error("User record missing in the answer");
          setBalance(typeof record.balance === "number" ? record.balance : 0);
        }
        const catalogue = await shopApi.products();
        if (!shown()) return;
        if (catalogue.success === true) setProducts(records<CatalogProduct>(catalogue.products));
      } catch (error) {
        if (!shown()) return;
        const e = error instanceof Error ? error : new Error(String(error));
        console.error("Error loading shop data:", error);
        console.error("Error details:", e.message, e.stack);
        alert("Ошибка загрузки магазина: " + e.message);
        notify("Ошибка загрузки магазина", "error");
      } finally {
        if (shown()) setLoading(false);
      }
    })();
  }, [steamId, notify, shown]);

  const startPurchase = (product: CatalogProduct) => {
    if (balance < price(product)) {
      notify("Недостаточно средств!", "error");
      return;
    }
    setConfirming(product);
  };

  // A refusal says the balance shown was not the service's: ask for it again. A purchase answered
  // meanwhile carries a newer balance than this read.
  const balanceWrites = useRef(0);
  const rereadBalance = async (id: string) => {
    const before = balanceWrites.current;
    try {
      const user = await shopApi.user(id);
      const record = user.user as Record<string, unknown> | undefined;
      if (!shown() || balanceWrites.current !== before || user.success !== true) return;
      if (record && typeof record === "object" && typeof record.balance === "number") setBalance(record.balance);
    } catch (error) {
      if (shown()) console.error("Error loading balance:", error);
    }
  };

  const confirmPurchase = async () => {
    const product = confirming;
    if (!product || steamId === null) return;
    setConfirming(null);
    setBuying(product.id);
    try {
      const answer = await shopApi.purchase(steamId, product.id);
      if (!shown()) return;
      if (answer.success === true) {
        if (typeof answer.new_balance === "number") {
          balanceWrites.current++;
          setBalance(answer.new_balance);
        }
        notify(`${product.name ?? ""} куплен! Товар появится на сервере в течение 5 сек.`, "success");
      } else {
        notify(refusal(answer, "Ошибка покупки"), "error");
        void rereadBalance(steamId);
      }
    } catch {
      if (shown()) notify("Ошибка соединения с сервером", "error");
    } finally {
      if (shown()) setBuying(undefined);
    }
  };

  if (loading) {
    return (
      <div className="shop-page shop-loading">
        <div className="loading-spinner" />
        <p>Загрузка магазина...</p>
      </div>
    );
  }

  const isAdmin = steamId !== null && ADMIN_STEAM_IDS.includes(steamId);

  return (
    <div className="shop-page">
      <header className="shop-header">
        <button className="back-btn" onClick={onBack}>
          <span aria-hidden="true">←</span> Назад
        </button>
        <div className="shop-title">
          <span className="shop-title-icon">🛒</span>
          <h1>Магазин</h1>
        </div>
        <div className="shop-header-right">
          {isAdmin && (
            <button className="admin-btn" onClick={onAdminClick}>
              ⚙️ Админ
            </button>
          )}
          <div className="balance-display">
            <span>💰</span>
            <span className="balance-amount">{amount(balance)}</span>
            <span className="balance-currency">ОМ</span>
          </div>
        </div>
      </header>

      <div className="shop-tabs">
        <button className={`shop-tab${tab === "shop" ? " active" : ""}`} onClick={() => setTab("shop")}>
          🛍️ Товары
        </button>
        <button className={`shop-tab${tab === "history" ? " active" : ""}`} onClick={() => setTab("history")}>
          📜 История
        </button>
      </div>

      <div className="shop-content">
        {tab === "shop" ? (
          <>
            <div className="products-grid">
              {products.map((product, i) => (
                <ProductCard
                  key={i}
                  product={product}
                  balance={balance}
                  buying={buying !== undefined && buying === product.id}
                  onBuy={() => startPurchase(product)}
                />
              ))}
            </div>
            {products.length === 0 && (
              <div className="shop-empty">
                <span className="shop-empty-icon">🏪</span>
                <p>Товары скоро появятся!</p>
              </div>
            )}
          </>
        ) : (
          <PurchaseHistory steamId={steamId ?? ""} apiUrl={SHOP_API_URL} />
        )}
      </div>

      {confirming && (
        <PurchaseConfirm
          product={confirming}
          balance={balance}
          onCancel={() => setConfirming(null)}
          onConfirm={() => void confirmPurchase()}
        />
      )}

      {notice && (
        <div className={`shop-notification ${notice.kind}`}>
          {notice.kind === "success" ? "✅" : "❌"} {notice.message}
        </div>
      )}
    </div>
  );
}

interface PurchaseConfirmProps {
  product: CatalogProduct;
  balance: number;
  onCancel(): void;
  onConfirm(): void;
}

function PurchaseConfirm({ product, balance, onCancel, onConfirm }: PurchaseConfirmProps) {
  const dialog = useDialog({ onEscape: onCancel });
  return (
    <div className="modal-overlay shop-confirm-overlay" onClick={onCancel}>
      <div className="shop-confirm" onClick={(e) => e.stopPropagation()} {...dialog.props}>
        <div className="shop-confirm-icon" aria-hidden="true">
          🛒
        </div>
        <h2 id={dialog.titleId}>Подтверждение покупки</h2>
        <p className="shop-confirm-name">{product.name}</p>
        <p className="shop-confirm-price">
          Стоимость: <strong>{amount(price(product))} ОМ</strong>
        </p>
        <p className="shop-confirm-after">
          Ваш баланс после покупки: <strong>{amount(balance - price(product))} ОМ</strong>
        </p>
        <div className="shop-confirm-buttons">
          <button className="shop-btn-cancel" onClick={onCancel}>
            Отмена
          </button>
          <button className="shop-btn-confirm" onClick={onConfirm}>
            ✅ Купить
          </button>
        </div>
      </div>
    </div>
  );
}

interface ProductCardProps {
  product: CatalogProduct;
  balance: number;
  buying: boolean;
  onBuy(): void;
}

function ProductCard({ product, balance, buying, onBuy }: ProductCardProps) {
  const type = productType(product.type);
  const short = balance < price(product);
  return (
    <div className="product-card">
      <div className="product-image">
        <span className="product-type-badge">
          {type.icon} {type.label}
        </span>
        {product.image ? (
          <img src={product.image} alt={product.name ?? ""} />
        ) : (
          <div className="product-image-placeholder">{type.icon}</div>
        )}
      </div>
      <div className="product-info">
        <h3 className="product-name">{product.name}</h3>
        <p className="product-description">{product.description}</p>
      </div>
      <div className="product-footer">
        <div className="product-price">
          <span className="product-price-value">{amount(price(product))}</span> <span>ОМ</span>
        </div>
        {buying ? (
          <button className="buy-btn purchasing" aria-label="Покупка..." disabled>
            <span className="buy-spinner">⏳</span>
          </button>
        ) : short ? (
          <button className="buy-btn disabled" disabled>
            💸 Мало средств
          </button>
        ) : (
          <button className="buy-btn" onClick={onBuy}>
            🛒 Купить
          </button>
        )}
      </div>
    </div>
  );
}
