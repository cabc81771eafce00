import { useState } from "react";
import { pressable } from "../pressable";
import { leadingInt, type NoticeKind } from "../shop/api";

interface AdminQuickActionsProps {
  steamId: string;
  onAddBalance(steamId: string, amount: number, add: boolean): void;
  showNotification(message: string, kind: NoticeKind): void;
}

// Display only: where the service runs on the administrator's own machine.
const LOCAL_SERVICE_ADDRESS = "http://127.0.0.1:3001";

const TEMPLATES = [
  ["📦 Стартовый набор", "starter_pack"],
  ["🚗 Транспорт", "vehicle_*"],
  ["🏠 Постройки", "building_*"],
];

export default function AdminQuickActions({ steamId, onAddBalance, showNotification }: AdminQuickActionsProps) {
  const [target, setTarget] = useState("");
  const [sum, setSum] = useState("");

  const send = (add: boolean) => {
    const value = leadingInt(sum);
    if (target === "" || value === null) {
      showNotification("Заполните все поля", "error");
      return;
    }
    onAddBalance(target, value, add);
    setTarget("");
    setSum("");
  };

  const copyId = () => {
    navigator.clipboard?.writeText(steamId).catch(() => {});
    showNotification("Steam ID скопирован", "success");
  };

  return (
    <div className="admin-quick">
      <div className="admin-quick-card">
        <h3>💰 Быстрое изменение баланса</h3>
        <label className="admin-field">
          <span>Steam ID игрока</span>
          <input type="text" placeholder="76561198..." value={target} onChange={(e) => setTarget(e.target.value)} />
        </label>
        <label className="admin-field">
          <span>Сумма (ОМ)</span>
          <input type="number" placeholder="100" value={sum} onChange={(e) => setSum(e.target.value)} />
        </label>
        <div className="admin-quick-buttons">
          <button className="admin-btn-give" onClick={() => send(true)}>
            ➕ Выдать
          </button>
          <button className="admin-btn-take" onClick={() => send(false)}>
            ➖ Снять
          </button>
        </div>
      </div>
      <div className="admin-quick-card">
        <h3>📋 Полезная информация</h3>
        <div className="admin-info-row">
          <span>Ваш Steam ID:</span>
          <code className="admin-copy" {...pressable(copyId)}>
            {steamId}
          </code>
        </div>
        <div className="admin-info-row">
          <span>API сервер:</span>
          <code>{LOCAL_SERVICE_ADDRESS}</code>
        </div>
      </div>
      <div className="admin-quick-card">
        <h3>🎁 Шаблоны товаров</h3>
        {TEMPLATES.map(([label, code]) => (
          <div key={code} className="admin-info-row">
            <span>{label}</span>
            <code>{code}</code>
          </div>
        ))}
      </div>
    </div>
  );
}
