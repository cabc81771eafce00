import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, deferred, reject, TEST_DEPLOY } from "./harness.mjs";
import { withShop, enterShop, seed, PLAYER } from "./shop-fixture.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const cardOf = (h, name) => h.page.locator(".product-card", { hasText: name });

test("the shop loads the balance, then the catalogue, and draws every card from it", () =>
  withShop(s, {}, async (h) => {
    await enterShop(h);
    assert.deepEqual(h.requests().filter((r) => !r.startsWith("OPTIONS")), [`GET /api/user/${PLAYER}`, "GET /api/products"]);
    const get = h.service.log.find((r) => r.method === "GET");
    assert.equal(get.headers["content-type"], undefined);
    assert.equal(get.headers.cookie, undefined);
    assert.equal(get.headers.authorization, undefined);

    assert.equal(await h.text(".balance-display"), "💰1500ОМ");
    assert.equal(await h.page.locator(".admin-btn").count(), 0, "not an administrator");
    assert.deepEqual(await h.texts(".shop-tab"), ["🛍️ Товары", "📜 История"]);
    assert.deepEqual(await h.texts(".shop-tab.active"), ["🛍️ Товары"]);
    assert.deepEqual(await h.texts(".product-type-badge"), ["📦 Предметы", "🚗 Транспорт", "🌀 Телепорт", "🎁 Товар"]);
    assert.deepEqual(await h.texts(".product-image-placeholder"), ["📦", "🚗", "🌀", "🎁"]);
    assert.deepEqual(await h.texts(".product-price"), ["500 ОМ", "1500 ОМ", "2000 ОМ", "0 ОМ"]);
    // A balance equal to the price is enough; an inactive product is offered like the others.
    assert.deepEqual(await h.texts(".buy-btn"), ["🛒 Купить", "🛒 Купить", "💸 Мало средств", "🛒 Купить"]);
    assert.equal(await cardOf(h, "Телепорт на базу").locator(".buy-btn.disabled").isDisabled(), true);

    // Texts from the service are text: the markup shows literally and nothing of it runs.
    const surprise = h.page.locator(".product-card").nth(3);
    assert.equal(await surprise.locator(".product-name").textContent(), '<img src=x onerror="window.__pwned=1"><b>Сюрприз</b>');
    assert.equal(await surprise.locator(".product-description").textContent(), "<i>курсив</i>");
    assert.equal(await h.page.locator(".product-card img, .product-card b, .product-card i").count(), 0);
    assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
    await h.screenshot("shop.png");

    // Each opening loads anew: a picture replaces the icon, an empty catalogue says goods are coming.
    h.service.state.products = [{ ...seed().products[0], image: "/background.png" }];
    await enterShop(h);
    assert.equal(await h.page.locator(".product-image img").getAttribute("alt"), "Стартовый набор");
    assert.equal(await h.page.locator(".product-image img").getAttribute("src"), "/background.png");
    assert.equal(await h.page.locator(".shop-empty").count(), 0);
    h.service.state.products = [];
    await enterShop(h);
    assert.equal(await h.text(".shop-empty"), "🏪Товары скоро появятся!");
  }));

test("without a Steam id the shop sends nothing and keeps loading; ids in paths are percent-encoded", async () => {
  const id = deferred();
  const odd = "../products?x=1#";
  const state = { ...seed(), users: [{ steam_id: odd, balance: 5, created_at: "" }] };
  await withShop(s, { state, answers: { get_steam_id: () => id.promise } }, async (h) => {
    await h.page.click(".social-shop");
    await h.advance(5000);
    assert.equal(await h.text(".shop-loading"), "Загрузка магазина...");
    assert.deepEqual(h.service.log, []);
    id.resolve(odd);
    await h.until(async () => (await h.page.locator(".balance-amount").count()) > 0, "the shop to load");
    assert.equal(await h.text(".balance-amount"), "5");
    await h.page.click(".shop-tab >> text=История");
    await h.waitRequests(3);
    const paths = h.service.log.filter((r) => r.method === "GET").map((r) => r.path);
    assert.deepEqual(paths, ["/api/user/..%2Fproducts%3Fx%3D1%23", "/api/products", "/api/purchases/..%2Fproducts%3Fx%3D1%23"]);
  });
});

test("the shop asks with Steam's id, else the built-in placeholder, even when start-up failed", async () => {
  // Without the key in the shell's settings the page takes the one built into it.
  const { FALLBACK_STEAM_ID: _, ...deploy } = TEST_DEPLOY;
  const placeholder = "76561197960265728";
  const cases = [
    { name: "no Steam", settings: {}, steam: reject("Steam not available"), id: placeholder },
    { name: "start-up failed, no Steam", settings: { get_settings: reject("BACKEND-ERROR") }, steam: reject("Steam not available"), id: placeholder },
    { name: "start-up failed, Steam answers", settings: { get_settings: reject("BACKEND-ERROR") }, steam: PLAYER, id: PLAYER },
  ];
  for (const c of cases) {
    const state = { ...seed(), users: [{ steam_id: c.id, balance: 9, created_at: "" }] };
    await withShop(s, { state, deploy, answers: { ...c.settings, get_steam_id: c.steam } }, async (h) => {
      await h.page.click(".social-shop");
      await h.until(async () => (await h.page.locator(".balance-amount").count()) > 0, `${c.name}: the shop to load`);
      assert.equal(await h.text(".balance-amount"), "9", c.name);
      assert.deepEqual(h.requests().filter((r) => r.startsWith("GET /api/user/")), [`GET /api/user/${c.id}`], c.name);
    });
  }
});

test("the fallback id is nobody's: listed among the administrators, it opens no admin panel", async () => {
  const placeholder = TEST_DEPLOY.FALLBACK_STEAM_ID;
  const cases = [
    { name: "no Steam, the fallback id listed", steam: reject("Steam not available"), id: placeholder, admin: false },
    { name: "Steam's id listed", steam: PLAYER, id: PLAYER, admin: true },
  ];
  for (const c of cases) {
    const state = { ...seed(), users: [{ steam_id: c.id, balance: 9, created_at: "" }] };
    const deploy = { ...TEST_DEPLOY, ADMIN_STEAM_IDS: [c.id] };
    await withShop(s, { state, deploy, admins: [c.id], answers: { get_steam_id: c.steam } }, async (h) => {
      await h.page.click(".social-shop");
      await h.until(async () => (await h.page.locator(".balance-amount").count()) > 0, `${c.name}: the shop to load`);
      assert.equal(await h.page.locator(".admin-btn").count(), c.admin ? 1 : 0, c.name);
    });
  }
});

test("answers that land after the shop or its history is gone change nothing", async () => {
  const cases = [
    ["the shop's load", "/api/user/", "reset", (h) => h.page.click(".social-shop"), ".titlebar-back"],
    ["the catalogue", "/api/products", "non-json", (h) => h.page.click(".social-shop"), ".titlebar-back"],
    ["the history, shop left", "/api/purchases/", "reset", (h) => h.page.click(".shop-tab >> text=История"), ".back-btn"],
    ["the history, tab left", "/api/purchases/", "non-json", (h) => h.page.click(".shop-tab >> text=История"), ".shop-tab >> text=Товары"],
  ];
  await withShop(s, {}, async (h) => {
    for (const [name, path, kind, start, leave] of cases) {
      if (path.startsWith("/api/purchases/")) await enterShop(h);
      await h.leaveDuring(path, kind, () => start(h), () => h.page.click(leave));
      assert.deepEqual(h.dialogs, [], name);
      assert.equal(await h.page.locator(".shop-notification").count(), 0, name);
      assert.deepEqual(h.consoleLines.filter((l) => l.text.startsWith("Error")).map((l) => l.text), [], name);
      if (leave !== ".shop-tab >> text=Товары") assert.equal(await h.page.locator(".server-list").count(), 1, name);
      else assert.equal(await h.page.locator(".history-loading, .history-empty").count(), 0, name);
      if ((await h.page.locator(".titlebar-back").count()) > 0) await h.page.click(".titlebar-back");
    }
  });
});

test("buying asks first; cancelling sends nothing; confirming shows the service's new balance", () =>
  withShop(s, {}, async (h) => {
    await enterShop(h);
    await cardOf(h, "Стартовый набор").locator(".buy-btn").click();
    assert.equal(await h.text(".shop-confirm h2"), "Подтверждение покупки");
    assert.equal(await h.text(".shop-confirm-name"), "Стартовый набор");
    assert.equal(await h.text(".shop-confirm-price"), "Стоимость: 500 ОМ");
    assert.equal(await h.text(".shop-confirm-price strong"), "500 ОМ");
    assert.equal(await h.text(".shop-confirm-after"), "Ваш баланс после покупки: 1000 ОМ");
    await h.page.click(".shop-btn-cancel");
    assert.equal(await h.page.locator(".shop-confirm").count(), 0);
    // The backdrop closes it too; a click inside the box does not.
    await cardOf(h, "Седан").locator(".buy-btn").click();
    assert.equal(await h.text(".shop-confirm-after"), "Ваш баланс после покупки: 0 ОМ");
    await h.page.click(".shop-confirm h2");
    assert.equal(await h.page.locator(".shop-confirm").count(), 1);
    await h.page.mouse.click(5, 400);
    assert.equal(await h.page.locator(".shop-confirm").count(), 0);
    assert.equal(h.service.log.filter((r) => r.path === "/api/purchase").length, 0);

    // The service alone decides the new balance: the page shows what it answered.
    h.fault({ path: "/api/purchase", kind: "status", status: 200, body: { success: true, new_balance: 777 }, delay: 1000, times: 1 });
    await cardOf(h, "Стартовый набор").locator(".buy-btn").click();
    await h.page.click(".shop-btn-confirm");
    // One selector, so the state is read at one instant while the answer is held back.
    const inFlight = () =>
      h.page.evaluate(() => {
        const b = document.querySelector(".buy-btn.purchasing");
        return !!b && b.disabled && b.textContent === "⏳" && b.closest(".product-card").textContent.includes("Стартовый набор");
      });
    await h.until(inFlight, "the purchase mark");
    await h.until(async () => (await h.page.locator(".buy-btn.purchasing").count()) === 0, "the purchase to end");
    assert.equal(await h.text(".balance-amount"), "777");
    assert.equal(await h.text(".shop-notification.success"), "✅ Стартовый набор куплен! Товар появится на сервере в течение 5 сек.");
    const post = h.service.log.find((r) => r.method === "POST");
    assert.equal(post.body, JSON.stringify({ steamId: PLAYER, productId: 1 }));
    assert.equal(post.headers["content-type"], "application/json");
    assert.equal(post.headers.cookie, undefined);
    await h.advance(3000);
    assert.equal(await h.page.locator(".shop-notification").count(), 0);
    // Nothing is reloaded after a purchase.
    assert.equal(h.service.log.filter((r) => r.path === "/api/products").length, 1);
  }));

test("a refused purchase tells why and reads the balance again; a failed one keeps it", async () => {
  const cases = [
    [{ kind: "status", status: 402, body: { success: false, error: "Недостаточно средств" } }, "❌ Недостаточно средств", true],
    [{ kind: "status", status: 200, body: { success: false } }, "❌ Ошибка покупки", true],
    [{ kind: "status", status: 500, body: { success: false, error: "" } }, "❌ Ошибка покупки", true],
    [{ kind: "non-json", status: 200 }, "❌ Ошибка соединения с сервером", false],
    [{ kind: "reset" }, "❌ Ошибка соединения с сервером", false],
  ];
  await withShop(s, {}, async (h) => {
    await enterShop(h);
    for (const [fault, shown, reread] of cases) {
      const before = h.service.log.length;
      // Kept until the case ends: the engine sends a request again once after a reset of a reused connection.
      h.fault({ path: "/api/purchase", ...fault });
      await cardOf(h, "Стартовый набор").locator(".buy-btn").click();
      await h.page.click(".shop-btn-confirm");
      await h.waitFor(".shop-notification.error");
      assert.equal(await h.text(".shop-notification"), shown, JSON.stringify(fault));
      if (reread) await h.until(() => h.service.log.slice(before).some((r) => r.path === `/api/user/${PLAYER}`), "the balance asked again");
      await h.settle();
      const asked = h.service.log.slice(before).filter((r) => r.path === `/api/user/${PLAYER}`).length;
      assert.equal(asked, reread ? 1 : 0, JSON.stringify(fault));
      assert.equal(await h.text(".balance-amount"), "1500");
      assert.equal(await h.text(".product-card .buy-btn"), "🛒 Купить");
      h.service.faults.length = 0;
      await h.advance(3000);
    }
  });
});

test("after a refusal the shop shows the balance the service holds, not the one it had", () =>
  withShop(s, {}, async (h) => {
    await enterShop(h);
    // Spent elsewhere (another launcher, the game) since the shop loaded.
    h.service.state.users.find((u) => u.steam_id === PLAYER).balance = 300;
    await cardOf(h, "Стартовый набор").locator(".buy-btn").click();
    await h.page.click(".shop-btn-confirm");
    await h.waitFor(".shop-notification.error");
    assert.equal(await h.text(".shop-notification"), "❌ Недостаточно средств");
    await h.until(async () => (await h.text(".balance-amount")) === "300", "the balance read again");
    assert.equal(await h.text(".product-card .buy-btn"), "💸 Мало средств");
    // A read that the service refuses changes nothing.
    h.fault({ path: "/api/user/", kind: "status", status: 404, body: { success: false, error: "Пользователь не найден" } });
    h.service.state.users.find((u) => u.steam_id === PLAYER).balance = 100;
    const mystery = cardOf(h, "Сюрприз");
    h.fault({ path: "/api/purchase", kind: "status", status: 400, body: { success: false, error: "Нет" }, times: 1 });
    await h.advance(3000);
    await mystery.locator(".buy-btn").click();
    await h.page.click(".shop-btn-confirm");
    await h.waitFor(".shop-notification.error");
    await h.until(() => h.service.log.filter((r) => r.path.startsWith("/api/user/")).length === 3, "the second read");
    await h.settle();
    assert.equal(await h.text(".balance-amount"), "300");
  }));

test("history rows show the local date, the price taken and the state, in the service's order", async () => {
  const state = seed();
  state.purchases = [
    { id: 7, steam_id: PLAYER, product_name: "Седан", price: 1500, status: "pending", created_at: "2026-01-14T20:00:00Z" },
    { id: 6, steam_id: PLAYER, product_name: "<b>Набор</b>", price: 500, status: "delivered", created_at: "2025-03-05T08:00:00Z" },
    { id: 5, steam_id: PLAYER, product_name: "Странный", price: 10, status: "lost", created_at: "2025-02-01T00:00:00Z" },
    { id: 4, steam_id: "76561198000000077", product_name: "Чужой", price: 1, status: "pending", created_at: "2025-02-01T00:00:00Z" },
  ];
  await withShop(s, { state }, async (h) => {
    await enterShop(h);
    h.fault({ path: "/api/purchases", delay: 1000, times: 1 });
    await h.page.click(".shop-tab >> text=История");
    await h.until(() => h.page.evaluate(() => document.querySelector(".history-loading")?.textContent === "Загрузка истории..."), "the history's loading text");
    await h.waitFor(".history-item");
    assert.deepEqual(await h.texts(".history-name"), ["Седан", "<b>Набор</b>", "Странный"]);
    // 20:00 UTC on the 14th is already the 15th in the pinned zone.
    assert.deepEqual(await h.texts(".history-date"), ["15.01.2026", "05.03.2025", "01.02.2025"]);
    assert.deepEqual(await h.texts(".history-price"), ["-1500 ОМ", "-500 ОМ", "-10 ОМ"]);
    assert.deepEqual(await h.texts(".history-icon"), ["⏳", "✅", "⏳"]);
    assert.deepEqual(await h.texts(".history-status"), ["Ожидает", "Получено", "Ожидает"]);
    const classes = await h.page.locator(".history-item").evaluateAll((rows) => rows.map((r) => r.className));
    assert.deepEqual(classes, ["history-item pending", "history-item delivered", "history-item lost"]);
    const colours = await h.page.locator(".history-status").evaluateAll((b) => b.map((x) => getComputedStyle(x).color));
    assert.equal(new Set(colours).size, 3, "pending, delivered and other badges differ");
    const opacity = await h.page.locator(".history-item").evaluateAll((rows) => rows.map((r) => getComputedStyle(r).opacity));
    assert.ok(Number(opacity[1]) < 1 && opacity[0] === "1", "a delivered row is dimmed");
    await h.page.click(".shop-tab >> text=Товары");
    await h.page.click(".shop-tab >> text=История");
    await h.waitFor(".history-item");
    assert.equal(h.service.log.filter((r) => r.path.startsWith("/api/purchases/")).length, 2, "fetched anew on each visit");

    // A history that fails to load, or is refused, shows as empty; only a failure is logged.
    for (const fault of [{ kind: "non-json" }, { kind: "reset" }, { kind: "status", status: 403, body: { success: false, error: "нет" } }]) {
      const before = h.consoleLines.filter((l) => l.text.startsWith("Error loading history:")).length;
      h.fault({ path: "/api/purchases", ...fault });
      await h.page.click(".shop-tab >> text=Товары");
      await h.page.click(".shop-tab >> text=История");
      await h.waitFor(".history-empty");
      assert.equal(await h.text(".history-empty"), "📭История покупок пуста");
      const after = h.consoleLines.filter((l) => l.text.startsWith("Error loading history:")).length;
      assert.equal(after - before, fault.kind === "status" ? 0 : 1, JSON.stringify(fault));
      h.service.faults.length = 0;
    }
  });
});

test("a failed load alerts, then notifies; a refused one stays silent", async () => {
  const cases = [
    { name: "user body not JSON", fault: { path: "/api/user/", kind: "non-json" }, alert: true, balance: "0", cards: 0 },
    { name: "user connection reset", fault: { path: "/api/user/", kind: "reset" }, alert: true, balance: "0", cards: 0 },
    { name: "success without user", fault: { path: "/api/user/", kind: "status", status: 200, body: { success: true } }, alert: true, balance: "0", cards: 0 },
    { name: "catalogue not JSON", fault: { path: "/api/products", kind: "non-json" }, alert: true, balance: "1500", cards: 0 },
    { name: "user refused", fault: { path: "/api/user/", kind: "status", status: 404, body: { success: false } }, alert: false, balance: "0", cards: 4 },
  ];
  await withShop(s, {}, async (h) => {
    for (const c of cases) {
      h.dialogs.length = 0;
      h.fault(c.fault);
      await enterShop(h);
      await h.settle();
      if (c.alert) {
        assert.equal(h.dialogs.length, 1, c.name);
        assert.match(h.dialogs[0], /^alert: Ошибка загрузки магазина: ./, c.name);
        assert.equal(await h.text(".shop-notification.error"), "❌ Ошибка загрузки магазина", c.name);
        assert.ok(h.logged("Error loading shop data:") && h.logged("Error details:"), c.name);
      } else {
        assert.deepEqual(h.dialogs, [], c.name);
        assert.equal(await h.page.locator(".shop-notification").count(), 0, c.name);
        // A balance of 0 leaves only the free product buyable.
        assert.deepEqual(await h.texts(".buy-btn"), ["💸 Мало средств", "💸 Мало средств", "💸 Мало средств", "🛒 Купить"]);
      }
      assert.equal(await h.text(".balance-amount"), c.balance, c.name);
      assert.equal(await h.page.locator(".product-card").count(), c.cards, c.name);
      h.service.faults.length = 0;
      await h.advance(3000);
    }
  });
});

test("a purchase whose time is missing or no date shows a dash in the history, never an invalid date", async () => {
  const state = seed();
  state.purchases = [
    { id: 3, steam_id: PLAYER, product_name: "Без даты", price: 1, status: "pending" },
    { id: 2, steam_id: PLAYER, product_name: "Не дата", price: 1, status: "pending", created_at: "завтра" },
    { id: 1, steam_id: PLAYER, product_name: "С датой", price: 1, status: "pending", created_at: "2025-03-05T08:00:00Z" },
  ];
  await withShop(s, { state }, async (h) => {
    await enterShop(h);
    await h.page.click(".shop-tab >> text=История");
    await h.waitFor(".history-item");
    assert.deepEqual(await h.texts(".history-date"), ["—", "—", "05.03.2025"]);
  });
});
