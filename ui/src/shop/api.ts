// The shop web service's requests, and the small pieces the shop and the admin panel share.
import { useCallback, useEffect, useRef, useState } from "react";
import { SHOP_API_URL } from "../deploy";

/** Any answer of the service: a JSON object carrying `success` and, on failure, maybe `error`. */
export type Answer = Record<string, unknown>;

export interface ShopUser {
  steam_id: string;
  nickname?: string | null;
  balance: number;
  created_at: string;
}

export interface CatalogProduct {
  id?: number | string | null;
  code?: string;
  name?: string;
  description?: string;
  price?: number;
  type?: string;
  image?: string;
  active?: boolean;
  data?: unknown;
}

export interface PurchaseRecord {
  id: number | string;
  product_name: string;
  price: number;
  status: string;
  created_at: string;
}

/** The product form as sent in requests 7 and 8, in the order the service expects. */
export interface ProductForm {
  id: number | string | null;
  code: string;
  name: string;
  description: string;
  price: number;
  type: string;
  image: string;
  active: boolean;
  data: unknown;
}

// Ids go into paths and queries escaped, so an id can never change which resource is asked for.
const part = (value: string | number) => encodeURIComponent(String(value));

/**
 * One request to the service. The HTTP status is never read: any answer is read as JSON, and a
 * failed connection or a body that is not a JSON object rejects.
 */
async function request(method: string, path: string, body?: unknown, base = SHOP_API_URL): Promise<Answer> {
  const init: RequestInit = { method, credentials: "omit" };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(base + path, init);
  const value: unknown = await response.json();
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("Answer is not a JSON object");
  return value as Answer;
}

export const shopApi = {
  user: (steamId: string) => request("GET", `/api/user/${part(steamId)}`),
  products: () => request("GET", "/api/products"),
  purchase: (steamId: string, productId: CatalogProduct["id"]) =>
    request("POST", "/api/purchase", { steamId, productId }),
  purchases: (steamId: string, base = SHOP_API_URL) =>
    request("GET", `/api/purchases/${part(steamId)}`, undefined, base),
  users: (adminSteamId: string) => request("GET", `/api/admin/users?adminSteamId=${part(adminSteamId)}`),
  balance: (adminSteamId: string, targetSteamId: string, amount: number) =>
    request("POST", "/api/admin/balance", { adminSteamId, targetSteamId, amount }),
  saveProduct: (adminSteamId: string, form: ProductForm) => {
    const body = {
      adminSteamId,
      id: form.id,
      code: form.code,
      name: form.name,
      description: form.description,
      price: form.price,
      type: form.type,
      image: form.image,
      active: form.active,
      data: form.data,
    };
    return form.id !== null
      ? request("PUT", `/api/admin/product/${part(form.id)}`, body)
      : request("POST", "/api/admin/product", body);
  },
  deleteProduct: (adminSteamId: string, id: NonNullable<CatalogProduct["id"]>) =>
    request("DELETE", `/api/admin/product/${part(id)}?adminSteamId=${part(adminSteamId)}`),
};

/** The error text of a refused answer, or `fallback` when it has none. */
export function refusal(answer: Answer, fallback: string): string {
  return typeof answer.error === "string" && answer.error !== "" ? answer.error : fallback;
}

/** Objects only: anything else in a list from the service is dropped. */
export function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? value.filter((v): v is T => !!v && typeof v === "object") : [];
}

/**
 * The leading whole number of a field's text (optional sign, then digits); null when the text
 * starts with anything else (".5", "-"), so such a text counts as empty instead of going out as null.
 */
export function leadingInt(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

export const amount = (value: unknown): string => String(value ?? 0);
export const shortDate = (value: unknown): string => new Date(String(value)).toLocaleDateString("ru-RU");

const PRODUCT_TYPES: Record<
  string,
  {
    icon: string;
    label: string;
  }
> = {
  item: { icon: "📦", label: "Предметы" },
  vehicle: { icon: "🚗", label: "Транспорт" },
  teleport: { icon: "🌀", label: "Телепорт" },
};
const OTHER_TYPE = { icon: "🎁", label: "Товар" };
export const productType = (type: unknown) =>
  typeof type === "string" && Object.hasOwn(PRODUCT_TYPES, type) ? PRODUCT_TYPES[type] : OTHER_TYPE;

export type NoticeKind = "success" | "error";
interface Notice {
  message: string;
  kind: NoticeKind;
}

/**
 * One notification slot; each message empties it 3 s later, whatever is showing by then. The
 * pending timers go with the view.
 */
export function useNotice(): [Notice | null, (message: string, kind: NoticeKind) => void] {
  const [notice, setNotice] = useState<Notice | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, []);
  const show = useCallback((message: string, kind: NoticeKind) => {
    setNotice({ message, kind });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setNotice(null);
    }, 3000);
    timers.current.add(timer);
  }, []);
  return [notice, show];
}
