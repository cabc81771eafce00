// The page for a player without a mouse or with a screen reader: every action by real key presses,
// every dialog holding the focus, every control named.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, deferred } from "./harness.mjs";
import { VERSION } from "../../tests/support/version.mjs";
import { withShop, enterShop, ADMIN } from "./shop-fixture.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const NO_NICKNAME = { game_path: "G", mods_path: "M", steam_path: "", nickname: "" };
const OFFER = { rid: 7, currentVersion: VERSION, version: "1.0.4", body: "Исправления", rawJson: {} };

/** What has the focus, by the name it shows: its aria-label, title, label or text. */
const focused = (h) =>
  h.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { name: "", cls: "body" };
    const label = el.labels?.[0]?.querySelector("span")?.textContent;
    const name = el.getAttribute("aria-label") || el.title || label || el.textContent || "";
    return { name: name.trim(), cls: String(el.className) };
  });

/** Presses Tab until the focus is on an element matching `selector`; the names passed on the way. */
async function tabTo(h, selector, limit = 40) {
  const passed = [];
  for (let i = 0; i < limit; i++) {
    await h.page.keyboard.press("Tab");
    if (await h.page.evaluate((sel) => document.activeElement?.matches(sel), selector)) return passed;
    passed.push((await focused(h)).name);
  }
  throw new Error(`Tab never reached ${selector}; passed ${JSON.stringify(passed)}`);
}

test("by keyboard alone: from start to the server page and its ИГРАТЬ, and back by Escape", async () => {
  for (const key of ["Enter", "Space"]) {
    await s.run({ started: true, answers: { launch_game: true } }, async (h) => {
      await h.waitFor(".server-card");
      const before = await tabTo(h, ".server-card");
      assert.deepEqual(before, ["Настройки", "Свернуть", "Развернуть", "Закрыть"], "the title bar comes first");
      await h.screenshot(`keyboard-card-focused.png`);
      assert.equal(
        await h.page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle),
        "solid",
        "the focus outline shows",
      );
      await h.page.keyboard.press(key);
      await h.waitFor(".server-details");
      await h.settle();

      await tabTo(h, ".details-launch");
      await h.page.keyboard.press(key);
      await h.until(() => h.callsOf("launch_game").length === 1, `launch_game by ${key}`);
      await h.settle();
      assert.equal(await h.page.locator(".details-launch").textContent(), "ЗАПУСК...");

      await h.page.keyboard.press("Escape");
      await h.waitFor(".server-list");
      assert.equal(await h.page.locator(".titlebar-back").count(), 0, "back on the list");
      await h.until(() => h.callsOf("clear_discord_presence").length > 0, "the presence cleared as on leaving");
    });
  }
});

test("by keyboard: the ИГРАТЬ label is the card's, the list's buttons and info cards, the mod menus", async () => {
  await s.run(
    { started: true, answers: { check_mods_with_versions: {}, query_server: { online: true, players: 1, max_players: 60, ping: 5, name: "", map: "", time: null, mods: [] } } },
    async (h) => {
      await h.waitFor(".server-card");
      // The label is inside the card and no stop of its own.
      const stops = await h.page.evaluate(() =>
        Array.from(document.querySelectorAll(".server-card [tabindex], .server-card button, .server-card a"), (e) => e.className),
      );
      assert.deepEqual(stops, []);
      assert.deepEqual(
        await h.page.locator(".server-card").evaluate((e) => [e.getAttribute("role"), e.tabIndex]),
        ["button", 0],
      );

      const passed = await tabTo(h, ".info-card-item");
      assert.deepEqual(passed.slice(-3), ["ВКонтакте", "Discord", "Магазин"]);
      const cards = [];
      for (let i = 0; i < 4; i++) {
        if (i > 0) await h.page.keyboard.press("Tab");
        cards.push((await focused(h)).name);
        await h.page.keyboard.press(i % 2 ? "Space" : "Enter");
      }
      assert.deepEqual(cards, ["Наши правила", "Контент и особенности", "Ивенты", "Наша стройка"]);
      await h.until(() => h.callsOf("open_url").length === 4, "one open_url per card");
      assert.deepEqual(
        h.callsOf("open_url").map((c) => c.args.url),
        [0, 1, 2, 3].map((i) => `https://community.example/article/${i}`),
      );

      // Shift+Tab back to the shop button and into the shop by Enter.
      for (let i = 0; i < 4; i++) await h.page.keyboard.press("Shift+Tab");
      assert.equal((await focused(h)).name, "Магазин");
      await h.page.keyboard.press("Enter");
      await h.waitFor(".shop-page");
      await h.page.keyboard.press("Escape");
      assert.equal(await h.page.locator(".shop-page").count(), 1, "Escape leaves only the server page");
      await h.page.locator(".titlebar-back").focus();
      await h.page.keyboard.press("Enter");
      await h.waitFor(".server-card");

      // The mod menu: open, choose, close, by keys alone.
      await tabTo(h, ".server-card");
      await h.page.keyboard.press("Enter");
      await h.waitFor(".mod-item");
      await tabTo(h, ".mod-menu-button");
      assert.equal(await h.page.evaluate(() => document.activeElement.getAttribute("aria-expanded")), "false");
      await h.page.keyboard.press("Enter");
      await h.waitFor(".mod-menu");
      assert.equal(await h.page.evaluate(() => document.activeElement.getAttribute("aria-expanded")), "true");
      await h.page.keyboard.press("Tab");
      assert.equal((await focused(h)).name, "🔗 Workshop");
      await h.page.keyboard.press("Space");
      await h.until(() => h.callsOf("open_workshop").length === 1, "open_workshop");
      assert.equal(await h.page.locator(".mod-menu").count(), 0, "the action closed the menu");
    },
  );
});

/**
 * Walks the focus round the open dialog both ways: Tab from its last control comes back to the
 * first, Shift+Tab from the first goes to the last, and it never lands outside.
 */
async function holdsFocus(h, dialog, what) {
  const inside = () => h.page.evaluate((sel) => !!document.activeElement?.closest(sel), dialog);
  const count = await h.page.evaluate(
    (sel) =>
      Array.from(document.querySelector(sel).querySelectorAll("button, input, select, textarea, [tabindex='0']")).filter(
        (e) => !e.disabled && e.getClientRects().length > 0,
      ).length,
    dialog,
  );
  const seen = [];
  for (let i = 0; i < count; i++) {
    await h.page.keyboard.press("Tab");
    assert.ok(await inside(), `${what}: Tab ${i + 1} stays inside`);
    seen.push((await focused(h)).name);
  }
  assert.equal(new Set(seen).size, count, `${what}: Tab visits each of ${count} controls once: ${JSON.stringify(seen)}`);
  const back = [];
  for (let i = 0; i < count; i++) {
    await h.page.keyboard.press("Shift+Tab");
    assert.ok(await inside(), `${what}: Shift+Tab ${i + 1} stays inside`);
    back.push((await focused(h)).name);
  }
  assert.deepEqual(back, [...seen].reverse().slice(1).concat(seen.at(-1)), `${what}: Shift+Tab walks back`);
}

const dialogLabel = (h, sel) =>
  h.page.evaluate((sel) => {
    const d = document.querySelector(sel);
    return {
      role: d.getAttribute("role"),
      modal: d.getAttribute("aria-modal"),
      label: document.getElementById(d.getAttribute("aria-labelledby"))?.textContent.trim(),
    };
  }, sel);

async function checkDialog(h, c) {
  assert.deepEqual(await dialogLabel(h, c.dialog), { role: "dialog", modal: "true", label: c.label }, c.name);
  assert.equal((await focused(h)).name, c.first, `${c.name}: focused on opening`);
  await holdsFocus(h, c.dialog, c.name);
  await h.page.keyboard.press("Escape");
  await h.settle();
  assert.equal(await h.page.locator(c.dialog).count(), 0, `${c.name}: Escape closes it`);
  if (c.opener) assert.equal((await focused(h)).name, c.opener, `${c.name}: the focus is back`);
}

test("the page's dialogs: labelled, focused on opening, holding Tab, closed by Escape, focus given back", async () => {
  // Nickname and update dialog, the update on top: Escape answers the top one first.
  await s.run({ started: true, answers: { get_settings: NO_NICKNAME, "plugin:updater|check": OFFER } }, async (h) => {
    await h.waitFor(".update-modal");
    await checkDialog(h, { name: "update", dialog: ".update-modal", label: "Доступно обновление!", first: "Обновить сейчас" });
    assert.equal((await focused(h)).name, "Никнейм", "back into the nickname dialog, on its field");
    // A click outside the nickname dialog does nothing; the field is named.
    await h.page.mouse.click(5, 400);
    assert.equal(await h.page.locator(".nickname-modal").count(), 1);
    await h.page.locator(".nickname-input").focus();
    await h.page.keyboard.type("Вася");
    await checkDialog(h, { name: "nickname", dialog: ".nickname-modal", label: "Добро пожаловать!", first: "Никнейм" });
    assert.equal(h.callsOf("save_nickname").length, 0, "Escape is Пропустить: nothing saved");
  });

  // The update dialog over the server page: Escape hides it and the page stays.
  const check = deferred();
  await s.run({ started: true, answers: { "plugin:updater|check": () => check.promise } }, async (h) => {
    await h.page.locator(".server-card").click();
    await h.waitFor(".server-details");
    await h.page.locator(".details-launch").focus();
    check.resolve(OFFER);
    await h.waitFor(".update-modal");
    await checkDialog(h, { name: "update over the page", dialog: ".update-modal", label: "Доступно обновление!", first: "Обновить сейчас", opener: "ИГРАТЬ" });
    assert.equal(await h.page.locator(".server-details").count(), 1, "Escape went to the dialog only");
  });
});

test("the update dialog has no way out while it downloads: Escape does nothing, Tab stays on it", async () => {
  const download = deferred();
  await s.run({ started: true, answers: { "plugin:updater|check": OFFER, "plugin:updater|download_and_install": () => download.promise } }, async (h) => {
    await h.waitFor(".update-modal");
    await h.page.keyboard.press("Enter");
    await h.waitFor(".update-progress");
    for (const key of ["Escape", "Tab", "Shift+Tab"]) {
      await h.page.keyboard.press(key);
      assert.equal(await h.page.locator(".update-modal").count(), 1, key);
      assert.ok(await h.page.evaluate(() => !!document.activeElement.closest(".update-modal")), `${key}: the focus stays on the dialog`);
    }
    download.reject("The signature verification failed");
    await h.waitFor(".update-error");
    await h.page.keyboard.press("Tab");
    assert.equal((await focused(h)).name, "Обновить сейчас", "the buttons are back and reachable");
  });
});

test("shop and panel dialogs: labelled, focused, holding Tab, closed by Escape, focus back on the opener", async () => {
  await withShop(s, {}, async (h) => {
    await enterShop(h);
    await h.page.locator(".buy-btn:not([disabled])").first().focus();
    await h.page.keyboard.press("Enter");
    await h.waitFor(".shop-confirm");
    await checkDialog(h, { name: "purchase", dialog: ".shop-confirm", label: "Подтверждение покупки", first: "Отмена", opener: "🛒 Купить" });
    assert.equal(h.service.log.filter((r) => r.path === "/api/purchase").length, 0, "Escape is Отмена");
  });
  await withShop(s, { steamId: ADMIN }, async (h) => {
    await enterShop(h);
    await h.page.click(".admin-btn");
    await h.waitFor(".admin-stats");
    await h.page.locator(".admin-btn-balance").first().focus();
    await h.page.keyboard.press("Enter");
    await checkDialog(h, { name: "balance", dialog: ".admin-dialog", label: "💰 Изменение баланса", first: "Сумма (ОМ)", opener: "💰 Баланс" });
    await h.page.click(".admin-tab >> text=Товары");
    for (const [opener, label] of [
      [".admin-btn-add", "➕ Новый товар"],
      [".admin-btn-edit", "✏️ Редактирование товара"],
    ]) {
      await h.page.locator(opener).first().focus();
      const name = (await focused(h)).name;
      await h.page.keyboard.press("Space");
      await checkDialog(h, { name: label, dialog: ".admin-dialog", label, first: "Закрыть", opener: name });
    }
    assert.equal(h.service.log.filter((r) => r.method !== "GET" && r.method !== "OPTIONS").length, 0, "nothing sent");
  });
});

// Roles a player acts on; each needs a name a screen reader can say (more than a symbol).
const CONTROL_ROLES = new Set(["button", "link", "textbox", "searchbox", "spinbutton", "combobox", "checkbox", "radio", "tab"]);

/** The controls of the page's accessibility tree whose name has no letter or digit. */
async function unnamed(h) {
  const cdp = await h.context.newCDPSession(h.page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  return nodes
    .filter((n) => !n.ignored && CONTROL_ROLES.has(n.role?.value) && !/[\p{L}\p{N}]/u.test(n.name?.value ?? ""))
    .map((n) => `${n.role.value} "${n.name?.value ?? ""}"`);
}

test("no control without a name, in any view or dialog", async () => {
  const views = {};
  const look = async (h, name) => {
    await h.settle();
    views[name] = await unnamed(h);
  };
  await s.run({ started: true, answers: { get_settings: NO_NICKNAME, "plugin:updater|check": OFFER, check_mods_with_versions: {} } }, async (h) => {
    await h.waitFor(".update-modal");
    await look(h, "update dialog");
    await h.page.keyboard.press("Escape");
    await look(h, "nickname dialog");
    await h.page.keyboard.press("Escape");
    await look(h, "server list");
    await h.page.click(".server-card");
    await h.waitFor(".mod-item");
    await h.page.locator(".mod-menu-button").first().click();
    await look(h, "server page with a mod menu");
    await h.page.click(".titlebar-settings");
    await h.waitFor(".settings");
    await look(h, "settings");
  });
  await withShop(s, { steamId: ADMIN }, async (h) => {
    await enterShop(h);
    await look(h, "shop");
    let release;
    h.fault({ path: "/api/purchase", until: new Promise((ok) => (release = ok)), times: 1 });
    await h.page.locator(".buy-btn:not([disabled])").first().click();
    await look(h, "purchase confirmation");
    await h.page.click(".shop-btn-confirm");
    await h.waitFor(".buy-btn.purchasing");
    await look(h, "a purchase in flight");
    release();
    await h.waitFor(".shop-notification");
    await h.page.click(".shop-tab >> nth=1");
    await look(h, "purchase history");
    await h.page.click(".admin-btn");
    await h.waitFor(".admin-stats");
    await look(h, "panel: users");
    await h.page.locator(".admin-btn-balance").first().click();
    await look(h, "balance dialog");
    await h.page.keyboard.press("Escape");
    await h.page.click(".admin-tab >> nth=1");
    await look(h, "panel: products");
    await h.page.click(".admin-btn-add");
    await look(h, "product dialog");
    await h.page.keyboard.press("Escape");
    await h.page.click(".admin-tab >> nth=2");
    await look(h, "panel: quick actions");
  });
  const faults = Object.entries(views).filter(([, list]) => list.length > 0);
  assert.deepEqual(faults, []);
  assert.equal(Object.keys(views).length, 14);
});
