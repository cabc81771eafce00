// A loopback stand-in of the project's shop web service, on node:http alone.
// In-memory users, products and purchases; its own administrator list; CORS for the page's
// origin with preflights; a request log; fault injection. Control endpoints live under /_control.
//
//   node shop_service.mjs [--port N] [--state FILE.json]   prints "LISTENING <port>" when ready
import { createServer } from "node:http";
import { readFileSync } from "node:fs";

// A request the service cannot read (a broken percent escape, a body that is not JSON): 400.
class BadRequest extends Error {}

/** A path segment decoded, or a 400 for a malformed escape. */
function segment(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new BadRequest("Некорректный адрес");
  }
}

function parseJson(raw) {
  try {
    return raw === "" ? null : JSON.parse(raw);
  } catch {
    throw new BadRequest("Некорректный JSON");
  }
}

export function createShopService(initial = {}) {
  const state = {
    users: structuredClone(initial.users ?? []),
    products: structuredClone(initial.products ?? []),
    purchases: structuredClone(initial.purchases ?? []),
    admins: [...(initial.admins ?? [])],
    // Origins whose cross-origin requests are answered; "*" allows any.
    origins: [...(initial.origins ?? ["*"])],
    nextProductId: 1 + Math.max(0, ...((initial.products ?? []).map((p) => Number(p.id) || 0))),
    nextPurchaseId: 1 + (initial.purchases ?? []).length,
  };
  const log = [];
  // One fault per path prefix: { delay, until, kind: "non-json" | "status" | "reset" | "down", status, body, times };
  // `until` (in-process only) is a promise the answer waits for.
  const faults = [];

  const json = (res, status, body, cors) => {
    const text = JSON.stringify(body);
    res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", ...cors });
    res.end(text);
  };

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!origin) return {};
    if (!state.origins.includes("*") && !state.origins.includes(origin)) return {};
    return {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type",
      "Access-Control-Max-Age": "600",
      Vary: "Origin",
    };
  }

  const isAdmin = (id) => typeof id === "string" && state.admins.includes(id);
  const findUser = (id) => state.users.find((u) => u.steam_id === id);
  const productFields = ["code", "name", "description", "price", "type", "image", "active", "data"];

  function validProduct(body) {
    if (typeof body.code !== "string" || body.code === "") return "Код товара обязателен";
    if (typeof body.name !== "string" || body.name === "") return "Название товара обязательно";
    if (!Number.isInteger(body.price) || body.price < 0) return "Некорректная цена";
    return null;
  }

  function route(method, path, query, body) {
    let m;
    if (method === "GET" && (m = path.match(/^\/api\/user\/([^/]+)$/))) {
      const user = findUser(segment(m[1]));
      return user ? { success: true, user } : { success: false, error: "Пользователь не найден" };
    }
    if (method === "GET" && path === "/api/products") return { success: true, products: state.products };
    if (method === "POST" && path === "/api/purchase") {
      const user = findUser(body?.steamId);
      if (!user) return { success: false, error: "Пользователь не найден" };
      const product = state.products.find((p) => String(p.id) === String(body?.productId));
      if (!product) return { success: false, error: "Товар не найден" };
      if (user.balance < product.price) return { success: false, error: "Недостаточно средств" };
      user.balance -= product.price;
      state.purchases.unshift({
        id: state.nextPurchaseId++,
        steam_id: user.steam_id,
        product_name: product.name,
        price: product.price,
        status: "pending",
        created_at: new Date().toISOString(),
      });
      return { success: true, new_balance: user.balance };
    }
    if (method === "GET" && (m = path.match(/^\/api\/purchases\/([^/]+)$/))) {
      const id = segment(m[1]);
      return { success: true, purchases: state.purchases.filter((p) => p.steam_id === id) };
    }
    if (path.startsWith("/api/admin/")) {
      const admin = method === "GET" || method === "DELETE" ? query.get("adminSteamId") : body?.adminSteamId;
      if (!isAdmin(admin)) return { success: false, error: "Доступ запрещён" };
      if (method === "GET" && path === "/api/admin/users") return { success: true, users: state.users };
      if (method === "POST" && path === "/api/admin/balance") {
        const user = findUser(body.targetSteamId);
        if (!user) return { success: false, error: "Пользователь не найден" };
        if (!Number.isInteger(body.amount)) return { success: false, error: "Некорректная сумма" };
        user.balance = Math.max(0, user.balance + body.amount);
        return { success: true, new_balance: user.balance };
      }
      if (method === "POST" && path === "/api/admin/product") {
        const error = validProduct(body);
        if (error) return { success: false, error };
        const product = { id: state.nextProductId++ };
        for (const k of productFields) product[k] = body[k];
        state.products.push(product);
        return { success: true, product };
      }
      if ((m = path.match(/^\/api\/admin\/product\/([^/]+)$/))) {
        const id = segment(m[1]);
        const index = state.products.findIndex((p) => String(p.id) === id);
        if (index < 0) return { success: false, error: "Товар не найден" };
        if (method === "PUT") {
          const error = validProduct(body);
          if (error) return { success: false, error };
          for (const k of productFields) state.products[index][k] = body[k];
          return { success: true, product: state.products[index] };
        }
        if (method === "DELETE") {
          state.products.splice(index, 1);
          return { success: true };
        }
      }
    }
    return null;
  }

  async function handle(req, res, raw) {
    const url = URL.parse(req.url, "http://127.0.0.1");
    if (!url) throw new BadRequest("Некорректный адрес");
    const cors = corsHeaders(req);

    if (url.pathname.startsWith("/_control/")) return control(url.pathname, raw, res);

    log.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers, body: raw });

    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      return res.end();
    }
    const fault = faults.find((f) => url.pathname.startsWith(f.path) && f.times !== 0);
    if (fault) {
      if (fault.times > 0) fault.times -= 1;
      if (fault.delay) await new Promise((r) => setTimeout(r, fault.delay));
      if (fault.until) await fault.until;
      if (fault.kind === "reset" || fault.kind === "down") return req.socket.destroy();
      if (fault.kind === "non-json") {
        res.writeHead(fault.status ?? 200, { "Content-Type": "text/html", ...cors });
        return res.end("<html>Bad Gateway</html>");
      }
      if (fault.kind === "status") return json(res, fault.status ?? 500, fault.body ?? { success: false, error: "Внутренняя ошибка" }, cors);
    }
    const answer = route(req.method, url.pathname, url.searchParams, parseJson(raw));
    if (!answer) return json(res, 404, { success: false, error: "Не найдено" }, cors);
    json(res, answer.success ? 200 : 400, answer, cors);
  }

  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      // Whatever one request does wrong, the service answers it and keeps serving the next.
      handle(req, res, Buffer.concat(chunks).toString("utf8")).catch((error) => {
        const bad = error instanceof BadRequest;
        if (!bad) console.error("shop stand-in:", error);
        if (res.headersSent) return res.destroy();
        json(res, bad ? 400 : 500, { success: false, error: bad ? error.message : "Внутренняя ошибка" }, corsHeaders(req));
      });
    });
  });

  function control(path, raw, res) {
    const reply = (v) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(v));
    };
    const arg = parseJson(raw) ?? {};
    if (typeof arg !== "object" || Array.isArray(arg)) throw new BadRequest("Некорректный JSON");
    if (path === "/_control/log") return reply(log);
    if (path === "/_control/state") return reply(state);
    if (path === "/_control/fault") {
      faults.unshift({ path: arg.path ?? "/", times: arg.times ?? -1, ...arg });
      return reply(true);
    }
    if (path === "/_control/reset") {
      faults.length = 0;
      log.length = 0;
      return reply(true);
    }
    res.writeHead(404);
    res.end();
  }

  return {
    server,
    state,
    log,
    faults,
    listen(port = 0) {
      return new Promise((resolve) => server.listen(port, "127.0.0.1", () => resolve(server.address().port)));
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const opt = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const initial = opt("--state") ? JSON.parse(readFileSync(opt("--state"), "utf8")) : {};
  const service = createShopService(initial);
  const port = await service.listen(Number(opt("--port") ?? 0));
  console.log(`LISTENING ${port}`);
}
