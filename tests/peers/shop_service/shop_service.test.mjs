// The stand-in must behave as the page expects the real service to: checked over real HTTP.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createShopService } from "./shop_service.mjs";

const ADMIN = "76561198000000001";
const PLAYER = "76561198000000042";

async function withService(fn) {
  const service = createShopService({
    admins: [ADMIN],
    origins: ["http://page.local"],
    users: [{ steam_id: PLAYER, nickname: "Игрок", balance: 500, created_at: "2026-01-02T10:00:00Z" }],
    products: [{ id: 1, code: "starter", name: "Старт", description: "", price: 200, type: "item", image: "", active: true, data: { items: [] } }],
  });
  const port = await service.listen();
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body, headers = {}) => {
    const res = await fetch(base + path, {
      method,
      headers: body ? { "Content-Type": "application/json", ...headers } : headers,
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: res.status, headers: res.headers, body: await res.json().catch(() => null) };
  };
  try {
    await fn({ call, base, service });
  } finally {
    await service.close();
  }
}

test("a purchase lowers the balance and lands in the player's history", () =>
  withService(async ({ call }) => {
    const bought = await call("POST", "/api/purchase", { steamId: PLAYER, productId: 1 });
    assert.deepEqual(bought.body, { success: true, new_balance: 300 });
    const history = await call("GET", `/api/purchases/${PLAYER}`);
    assert.equal(history.body.purchases[0].product_name, "Старт");
    assert.equal(history.body.purchases[0].status, "pending");
    const poor = await call("POST", "/api/purchase", { steamId: PLAYER, productId: 1 });
    await call("POST", "/api/purchase", { steamId: PLAYER, productId: 1 });
    const broke = await call("POST", "/api/purchase", { steamId: PLAYER, productId: 1 });
    assert.equal(poor.body.success, true);
    assert.deepEqual(broke.body, { success: false, error: "Недостаточно средств" });
  }));

test("administration requests are authorised by the service's own list", () =>
  withService(async ({ call }) => {
    const refused = await call("GET", `/api/admin/users?adminSteamId=${PLAYER}`);
    assert.deepEqual(refused.body, { success: false, error: "Доступ запрещён" });
    const users = await call("GET", `/api/admin/users?adminSteamId=${ADMIN}`);
    assert.equal(users.body.users.length, 1);
    const changed = await call("POST", "/api/admin/balance", { adminSteamId: ADMIN, targetSteamId: PLAYER, amount: -1000 });
    assert.equal(changed.body.success, true);
    const created = await call("POST", "/api/admin/product", { adminSteamId: ADMIN, id: null, code: "car", name: "Машина", description: "", price: 5, type: "vehicle", image: "", active: true, data: {} });
    assert.equal(created.body.product.id, 2);
    const del = await call("DELETE", `/api/admin/product/2?adminSteamId=${ADMIN}`);
    assert.equal(del.body.success, true);
    const badDelete = await call("DELETE", `/api/admin/product/1?adminSteamId=${PLAYER}`);
    assert.equal(badDelete.body.success, false);
  }));

test("cross-origin requests and preflights are answered for the page's origin only", () =>
  withService(async ({ call }) => {
    const pre = await call("OPTIONS", "/api/purchase", null, { Origin: "http://page.local", "Access-Control-Request-Method": "POST" });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get("access-control-allow-origin"), "http://page.local");
    assert.match(pre.headers.get("access-control-allow-methods"), /DELETE/);
    const other = await call("GET", "/api/products", null, { Origin: "http://evil.local" });
    assert.equal(other.headers.get("access-control-allow-origin"), null);
  }));

test("faults: a non-JSON body, an error status with JSON, a reset", () =>
  withService(async ({ call, base }) => {
    const fault = (f) => fetch(`${base}/_control/fault`, { method: "POST", body: JSON.stringify(f) });
    await fault({ path: "/api/products", kind: "non-json", times: 1 });
    assert.equal((await call("GET", "/api/products")).body, null);
    await fault({ path: "/api/purchase", kind: "status", status: 503, body: { success: false, error: "Сервис недоступен" }, times: 1 });
    const failed = await call("POST", "/api/purchase", { steamId: PLAYER, productId: 1 });
    assert.deepEqual([failed.status, failed.body.error], [503, "Сервис недоступен"]);
    await fault({ path: "/api/user", kind: "reset", times: 1 });
    await assert.rejects(call("GET", `/api/user/${PLAYER}`));
    const log = await (await fetch(`${base}/_control/log`)).json();
    assert.equal(log.at(-1).path, `/api/user/${PLAYER}`);
  }));

test("a request it cannot read is answered 400 and the service keeps serving", () =>
  withService(async ({ call, base }) => {
    const raw = (method, path, body) =>
      fetch(base + path, { method, body, headers: { "Content-Type": "application/json" } }).then(async (r) => ({
        status: r.status,
        body: await r.json().catch(() => null),
      }));
    const admin = JSON.stringify({ adminSteamId: ADMIN, code: "c", name: "n", price: 1 });
    const cases = [
      ["GET", "/api/user/%E0%A4%A", undefined, "Некорректный адрес"],
      ["GET", "/api/purchases/%", undefined, "Некорректный адрес"],
      ["PUT", "/api/admin/product/%ZZ", admin, "Некорректный адрес"],
      ["DELETE", `/api/admin/product/%E0?adminSteamId=${ADMIN}`, undefined, "Некорректный адрес"],
      ["POST", "/api/purchase", "{not json", "Некорректный JSON"],
      ["POST", "/_control/fault", "{not json", "Некорректный JSON"],
      ["POST", "/_control/fault", '"a string"', "Некорректный JSON"],
    ];
    for (const [method, path, body, error] of cases) {
      assert.deepEqual(await raw(method, path, body), { status: 400, body: { success: false, error } }, `${method} ${path}`);
    }
    assert.equal((await call("GET", "/api/products")).body.products.length, 1);
    assert.equal((await call("GET", `/api/user/${PLAYER}`)).body.user.balance, 500);
  }));
