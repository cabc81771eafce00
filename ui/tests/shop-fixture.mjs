// The shop and admin suites: the page against a loopback shop service stand-in over real HTTP.
import { TEST_DEPLOY } from "./harness.mjs";
import { createShopService } from "../../tests/peers/shop_service/shop_service.mjs";

export const PLAYER = "76561198000000042";
export const ADMIN = TEST_DEPLOY.ADMIN_STEAM_IDS[0];
// East of UTC, so a purchase late in the UTC evening shows the next calendar day.
export const TIME_ZONE = "Asia/Vladivostok";

export function seed() {
  return {
    users: [
      { steam_id: PLAYER, nickname: "Игрок", balance: 1500, created_at: "2026-01-02T10:00:00Z" },
      { steam_id: ADMIN, nickname: "Admin", balance: 250, created_at: "2025-12-31T20:30:00Z" },
      { steam_id: "76561198000000077", nickname: null, balance: 40, created_at: "2026-01-10T09:00:00Z" },
    ],
    products: [
      { id: 1, code: "starter_pack", name: "Стартовый набор", description: "Всё для начала", price: 500, type: "item", image: "", active: true, data: { items: ["bandage"] } },
      { id: 2, code: "vehicle_sedan", name: "Седан", description: "", price: 1500, type: "vehicle", image: "", active: false, data: { items: [] } },
      { id: 3, code: "tp_base", name: "Телепорт на базу", description: "Домой", price: 2000, type: "teleport", image: "", active: true, data: null },
      { id: 4, code: "mystery", name: '<img src=x onerror="window.__pwned=1"><b>Сюрприз</b>', description: "<i>курсив</i>", price: 0, type: "lootbox", image: "", active: true, data: {} },
    ],
    purchases: [],
  };
}

/**
 * Runs `body(h)` on a page whose shop service is a fresh stand-in; `h.service` is the stand-in,
 * `h.dialogs` the texts of the page's alert and confirm boxes (answered by `h.confirmAnswer`).
 */
export async function withShop(s, { steamId = PLAYER, state = seed(), admins = [ADMIN], answers = {}, deploy = TEST_DEPLOY } = {}, body) {
  const service = createShopService({ admins, origins: [s.server.url], ...state });
  const port = await service.listen();
  const h = await s.open({
    answers: { get_steam_id: steamId, ...answers },
    deploy: { ...deploy, SHOP_API_URL: `http://127.0.0.1:${port}` },
  });
  h.service = service;
  h.dialogs = [];
  h.confirmAnswer = true;
  h.page.on("dialog", (d) => {
    h.dialogs.push(`${d.type()}: ${d.message()}`);
    void (d.type() === "confirm" && !h.confirmAnswer ? d.dismiss() : d.accept());
  });
  const cdp = await h.context.newCDPSession(h.page);
  await cdp.send("Emulation.setTimezoneOverride", { timezoneId: TIME_ZONE });
  /** The requests the service saw, as "METHOD path?query". */
  h.requests = () => service.log.map((r) => `${r.method} ${r.path}${Object.keys(r.query).length ? "?" + new URLSearchParams(r.query) : ""}`);
  h.fault = (fault) => service.faults.unshift({ path: "/", times: -1, ...fault });
  h.text = async (selector) => (await h.page.locator(selector).first().textContent()).trim();
  h.texts = async (selector) => (await h.page.locator(selector).allTextContents()).map((t) => t.trim());
  /** Waits until the service has seen `n` requests that are not preflights, and the page has drawn them. */
  h.waitRequests = async (n) => {
    await h.until(() => service.log.filter((r) => r.method !== "OPTIONS").length >= n, `${n} requests`);
    await h.settle();
  };
  /**
   * Runs `start`, holds its request under `path` until `leave` has run, then answers it as the
   * fault `kind` says (a plain answer when none) and lets the answer land on the page.
   */
  h.leaveDuring = async (path, kind, start, leave) => {
    const before = service.log.length;
    let release;
    h.fault({ path, kind, until: new Promise((ok) => (release = ok)) });
    await start();
    const held = () => service.log.slice(before).some((r) => r.method !== "OPTIONS" && r.path.startsWith(path));
    await h.until(held, `a request under ${path}`);
    await leave();
    release();
    // A reset is sent again once by the engine: let both answers land.
    await new Promise((ok) => setTimeout(ok, 1000));
    await h.settle();
    service.faults.length = 0;
  };
  try {
    await h.finishLoading();
    await body(h);
  } finally {
    await h.close();
    await service.close();
  }
}

/** From the server list into the shop, waiting until its load has ended. */
export async function enterShop(h) {
  if ((await h.page.locator(".shop-page, .admin-panel").count()) > 0) await h.page.click(".back-btn");
  await h.page.click(".social-shop");
  await h.until(async () => (await h.page.locator(".shop-page:not(.shop-loading)").count()) > 0, "the shop to load");
}
