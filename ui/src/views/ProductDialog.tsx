import { useState } from "react";
import { useInFlight } from "../inFlight";
import { leadingInt, type CatalogProduct, type ProductForm } from "../shop/api";
import AdminDialog from "./AdminDialog";

interface ProductDialogProps {
  /** Absent for a new product. */
  product?: CatalogProduct;
  onClose(): void;
  /** Resolves once the answer is handled. */
  onSave(form: ProductForm): Promise<void>;
}

const DEFAULT_DATA = '{\n  "items": []\n}';

const TYPE_OPTIONS = [
  ["item", "📦 Предметы"],
  ["vehicle", "🚗 Транспорт"],
  ["teleport", "🌀 Телепорт"],
  ["other", "🎁 Другое"],
];

interface FormText {
  id: ProductForm["id"];
  code: string;
  name: string;
  description: string;
  price: string;
  type: string;
  image: string;
  active: boolean;
  data: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

function initialForm(p?: CatalogProduct): FormText {
  if (!p) {
    return {
      id: null,
      code: "",
      name: "",
      description: "",
      price: "",
      type: "item",
      image: "",
      active: true,
      data: DEFAULT_DATA,
    };
  }
  return {
    id: p.id === undefined || p.id === null || p.id === 0 || p.id === "" ? null : p.id,
    code: text(p.code),
    name: text(p.name),
    description: text(p.description),
    price: p.price ? String(p.price) : "",
    type: text(p.type) || "item",
    image: text(p.image),
    active: p.active !== false,
    data: p.data ? JSON.stringify(p.data, null, 2) : DEFAULT_DATA,
  };
}

export default function ProductDialog({ product, onClose, onSave }: ProductDialogProps) {
  const [form, setForm] = useState<FormText>(() => initialForm(product));
  const set = <K extends keyof FormText>(key: K, value: FormText[K]) => setForm((f) => ({ ...f, [key]: value }));
  const existing = product !== undefined;
  // A type the form does not offer is still the product's type: it shows as its own choice, so
  // what is saved is what the administrator sees.
  const [ownType] = useState(() => (TYPE_OPTIONS.some(([value]) => value === form.type) ? null : form.type));

  const [sending, send] = useInFlight();

  const save = () => {
    const price = leadingInt(form.price);
    if (form.code === "" || form.name === "" || price === null) {
      alert("Заполните обязательные поля");
      return;
    }
    let data: unknown;
    try {
      data = JSON.parse(form.data);
    } catch {
      alert("Неверный JSON в поле данных");
      return;
    }
    send(() => onSave({ ...form, price, data }));
  };

  return (
    <AdminDialog
      title={existing ? "✏️ Редактирование товара" : "➕ Новый товар"}
      className="admin-dialog-wide"
      onClose={onClose}
      confirm={
        <button className="admin-btn-confirm give" disabled={sending} onClick={save}>
          {existing ? "Сохранить" : "Создать"}
        </button>
      }
    >
      <div className="admin-field-pair">
        <label className="admin-field">
          <span>Код товара *</span>
          <input
            name="code"
            type="text"
            placeholder="starter_pack"
            value={form.code}
            onChange={(e) => set("code", e.target.value)}
          />
        </label>
        <label className="admin-field">
          <span>Цена (ОМ) *</span>
          <input
            name="price"
            type="number"
            placeholder="100"
            value={form.price}
            onChange={(e) => set("price", e.target.value)}
          />
        </label>
      </div>
      <label className="admin-field">
        <span>Название *</span>
        <input
          name="name"
          type="text"
          placeholder="Стартовый набор"
          value={form.name}
          onChange={(e) => set("name", e.target.value)}
        />
      </label>
      <label className="admin-field">
        <span>Описание</span>
        <textarea
          name="description"
          placeholder="Описание товара..."
          value={form.description}
          onChange={(e) => set("description", e.target.value)}
        />
      </label>
      <div className="admin-field-pair">
        <label className="admin-field">
          <span>Тип товара</span>
          <select name="type" value={form.type} onChange={(e) => set("type", e.target.value)}>
            {TYPE_OPTIONS.map(([value, label]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
            {ownType !== null && <option value={ownType}>{ownType}</option>}
          </select>
        </label>
        <label className="admin-field">
          <span>Статус</span>
          <select
            name="active"
            value={form.active ? "true" : "false"}
            onChange={(e) => set("active", e.target.value === "true")}
          >
            <option value="true">✅ Активен</option>
            <option value="false">❌ Неактивен</option>
          </select>
        </label>
      </div>
      <label className="admin-field">
        <span>URL изображения</span>
        <input
          name="image"
          type="text"
          placeholder="https://..."
          value={form.image}
          onChange={(e) => set("image", e.target.value)}
        />
      </label>
      <label className="admin-field">
        <span>Данные товара (JSON)</span>
        <textarea
          name="data"
          className="admin-json"
          rows={8}
          value={form.data}
          onChange={(e) => set("data", e.target.value)}
        />
      </label>
    </AdminDialog>
  );
}
