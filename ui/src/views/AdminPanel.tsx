import { useCallback, useEffect, useState } from "react";
import { ADMIN_STEAM_IDS } from "../deploy";
import {
  records,
  refusal,
  shopApi,
  useNotice,
  type Answer,
  type CatalogProduct,
  type ProductForm,
  type ShopUser,
} from "../shop/api";
import { useInFlight } from "../inFlight";
import { useShown } from "../useShown";
import AdminUsersTab from "./AdminUsersTab";
import AdminProductsTab from "./AdminProductsTab";
import AdminQuickActions from "./AdminQuickActions";
import BalanceDialog from "./BalanceDialog";
import ProductDialog from "./ProductDialog";
import "./Admin.css";

interface AdminPanelProps {
  onBack(): void;
  /** The acting administrator's Steam id; null until the shell has told it. */
  steamId: string | null;
}

type Tab = "users" | "products" | "quick";
const TABS: [Tab, string][] = [
  ["users", "👥 Пользователи"],
  ["products", "📦 Товары"],
  ["quick", "⚡ Быстрые действия"],
];

/** The answer of a load, or a failure when the service refused it. */
function loaded(answer: Answer, what: string): Answer {
  if (answer.success !== true) throw new Error(`Loading ${what} refused: ${refusal(answer, "no reason given")}`);
  return answer;
}

function BackButton({ onBack }: { onBack(): void }) {
  return (
    <button className="back-btn" onClick={onBack}>
      <span aria-hidden="true">←</span> Назад
    </button>
  );
}

export default function AdminPanel({ onBack, steamId }: AdminPanelProps) {
  const isAdmin = steamId !== null && ADMIN_STEAM_IDS.includes(steamId);
  const [tab, setTab] = useState<Tab>("users");
  const [users, setUsers] = useState<ShopUser[]>([]);
  const [products, setProducts] = useState<CatalogProduct[]>([]);
  const [loading, setLoading] = useState(true);
  const [notice, notify] = useNotice();
  const [balanceUser, setBalanceUser] = useState<ShopUser | null>(null);
  // undefined: closed; null: open for a new product.
  const [editing, setEditing] = useState<CatalogProduct | null | undefined>(undefined);
  const [totals, setTotals] = useState({ users: 0, balance: 0, products: 0 });
  const shown = useShown();

  const load = useCallback(async () => {
    if (steamId === null) return;
    setLoading(true);
    try {
      // A refused load is a failed one: an empty list would read as "no users".
      const u = loaded(await shopApi.users(steamId), "users");
      if (!shown()) return;
      const userList = records<ShopUser>(u.users);
      setUsers(userList);
      const balance = userList.reduce((sum, x) => sum + (typeof x.balance === "number" ? x.balance : 0), 0);
      setTotals((t) => ({ ...t, users: userList.length, balance }));
      const p = loaded(await shopApi.products(), "products");
      if (!shown()) return;
      const productList = records<CatalogProduct>(p.products);
      setProducts(productList);
      setTotals((t) => ({ ...t, products: productList.length }));
    } catch (error) {
      if (!shown()) return;
      console.error("Error loading admin data:", error);
      notify("Ошибка загрузки данных", "error");
    } finally {
      if (shown()) setLoading(false);
    }
  }, [steamId, notify, shown]);

  useEffect(() => {
    if (isAdmin) void load();
  }, [isAdmin, load]);

  /** Sends a change; on success tells `done`, reloads and runs `after`; a refusal keeps dialogs open. */
  const change = async (send: () => Promise<Answer>, done: string, after?: () => void): Promise<void> => {
    try {
      const answer = await send();
      if (!shown()) return;
      if (answer.success === true) {
        notify(done, "success");
        void load();
        after?.();
      } else {
        notify(refusal(answer, "Ошибка"), "error");
      }
    } catch {
      if (shown()) notify("Ошибка соединения", "error");
    }
  };

  const changeBalance = async (target: string, value: number, add: boolean) => {
    if (steamId === null) return;
    const abs = Math.abs(value);
    await change(
      () => shopApi.balance(steamId, target, add ? abs : -abs),
      `Баланс изменён: ${add ? "+" : "-"}${abs} ОМ`,
      () => setBalanceUser(null),
    );
  };

  const saveProduct = async (form: ProductForm) => {
    if (steamId === null) return;
    await change(
      () => shopApi.saveProduct(steamId, form),
      form.id !== null ? "Товар обновлён" : "Товар добавлен",
      () => setEditing(undefined),
    );
  };

  // A second press while a deletion is in flight is not asked about and sends nothing.
  const [, oneDeletion] = useInFlight();
  const deleteProduct = (id: CatalogProduct["id"]) =>
    oneDeletion(async () => {
      if (steamId === null || !confirm("Удалить товар?")) return;
      await change(() => shopApi.deleteProduct(steamId, id ?? ""), "Товар удалён");
    });

  if (!isAdmin) {
    return (
      <div className="admin-panel">
        <header className="admin-header">
          <BackButton onBack={onBack} />
        </header>
        <div className="admin-denied">
          <span className="admin-denied-icon">🚫</span>
          <h2>Доступ запрещён</h2>
          <p>У вас нет прав администратора</p>
          <p className="admin-denied-id">Ваш Steam ID: {steamId ?? ""}</p>
        </div>
      </div>
    );
  }

  if (loading) {
    return (
      <div className="admin-panel admin-loading">
        <div className="loading-spinner" />
        <p>Загрузка админ-панели...</p>
      </div>
    );
  }

  return (
    <div className="admin-panel">
      <header className="admin-header">
        <BackButton onBack={onBack} />
        <div className="admin-title">
          <span>⚙️</span>
          <h1>Админ-панель</h1>
        </div>
        <button className="admin-refresh" onClick={() => void load()}>
          🔄 Обновить
        </button>
      </header>

      <div className="admin-stats">
        <Stat icon="👥" value={totals.users} label="Пользователей" />
        <Stat icon="💰" value={totals.balance} label="Всего ОМ" />
        <Stat icon="📦" value={totals.products} label="Товаров" />
        <Stat icon="🔥" value="ОРВЕН" label="Админ" highlight />
      </div>

      <div className="admin-tabs">
        {TABS.map(([id, label]) => (
          <button key={id} className={`admin-tab${tab === id ? " active" : ""}`} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>

      <div className="admin-content">
        {tab === "users" && <AdminUsersTab users={users} onAddBalance={setBalanceUser} />}
        {tab === "products" && (
          <AdminProductsTab
            products={products}
            onAddProduct={() => setEditing(null)}
            onEditProduct={setEditing}
            onDeleteProduct={deleteProduct}
          />
        )}
        {tab === "quick" && (
          <AdminQuickActions steamId={steamId} onAddBalance={changeBalance} showNotification={notify} />
        )}
      </div>

      {balanceUser && <BalanceDialog user={balanceUser} onClose={() => setBalanceUser(null)} onSave={changeBalance} />}
      {editing !== undefined && (
        <ProductDialog product={editing ?? undefined} onClose={() => setEditing(undefined)} onSave={saveProduct} />
      )}

      {notice && (
        <div className={`admin-notification ${notice.kind}`}>
          {notice.kind === "success" ? "✅" : "❌"} {notice.message}
        </div>
      )}
    </div>
  );
}

function Stat({
  icon,
  value,
  label,
  highlight,
}: {
  icon: string;
  value: number | string;
  label: string;
  highlight?: boolean;
}) {
  return (
    <div className={`admin-stat${highlight ? " highlight" : ""}`}>
      <span className="admin-stat-icon">{icon}</span>
      <div>
        <div className="admin-stat-value">{value}</div>
        <div className="admin-stat-label">{label}</div>
      </div>
    </div>
  );
}
