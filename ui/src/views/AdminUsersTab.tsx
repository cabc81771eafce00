import { useState } from "react";
import { amount, shortDate, type ShopUser } from "../shop/api";

interface AdminUsersTabProps {
  users: ShopUser[];
  onAddBalance(user: ShopUser): void;
}

function matches(user: ShopUser, search: string): boolean {
  const q = search.toLowerCase();
  if (
    String(user.steam_id ?? "")
      .toLowerCase()
      .includes(q)
  )
    return true;
  return typeof user.nickname === "string" && user.nickname !== "" && user.nickname.toLowerCase().includes(q);
}

export default function AdminUsersTab({ users, onAddBalance }: AdminUsersTabProps) {
  const [search, setSearch] = useState("");
  const shown = users.filter((u) => matches(u, search));
  return (
    <div className="admin-users">
      <input
        className="admin-search"
        type="text"
        placeholder="🔍 Поиск по Steam ID..."
        aria-label="Поиск по Steam ID"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {shown.length === 0 ? (
        <div className="admin-empty">
          <span className="admin-empty-icon">👤</span>
          <p>Пользователи не найдены</p>
        </div>
      ) : (
        <div className="admin-users-list">
          {shown.map((user, i) => (
            <div key={i} className="admin-user-card">
              <span className="admin-user-avatar">👤</span>
              <div className="admin-user-info">
                <span className="admin-user-id">{user.steam_id}</span>
                <span className="admin-user-date">Регистрация: {shortDate(user.created_at)}</span>
              </div>
              <span className="admin-user-balance">{amount(user.balance)} ОМ</span>
              <button className="admin-btn-balance" onClick={() => onAddBalance(user)}>
                💰 Баланс
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
