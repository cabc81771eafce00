import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite } from "./harness.mjs";
import { withShop, enterShop, seed, PLAYER, ADMIN } from "./shop-fixture.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const OTHER = "76561198000000077";
const DEFAULT_DATA = '{\n  "items": []\n}';
const TYPE_CHOICES = ["📦 Предметы", "🚗 Транспорт", "🌀 Телепорт", "🎁 Другое"];

/** Through the shop's admin button into the panel, once its load has ended. */
async function enterPanel(h) {
  await enterShop(h);
  await h.page.click(".admin-btn");
  await h.waitFor(".admin-stats");
}

/** The requests that are not preflights. */
const sent = (h) => h.service.log.filter((r) => r.method !== "OPTIONS");

/** Waits for the answer to the `n`-th request and for the reload it starts to end. */
async function afterRequests(h, n) {
  await h.waitRequests(n);
  await h.waitFor(".admin-stats");
  await h.settle();
}

const notice = (h) => h.text(".admin-notification");
const userCard = (h, id) => h.page.locator(".admin-user-card", { hasText: id });

test("the panel loads the accounts, then the catalogue, shows the figures and searches the accounts", () =>
  withShop(s, { steamId: ADMIN }, async (h) => {
    await enterPanel(h);
    assert.deepEqual(h.requests().slice(2), [`GET /api/admin/users?adminSteamId=${ADMIN}`, "GET /api/products"]);
    assert.deepEqual(await h.texts(".admin-stat-value"), ["3", "1790", "4", "ОРВЕН"]);
    assert.deepEqual(await h.texts(".admin-stat-label"), ["Пользователей", "Всего ОМ", "Товаров", "Админ"]);
    assert.deepEqual(await h.texts(".admin-tab"), ["👥 Пользователи", "📦 Товары", "⚡ Быстрые действия"]);
    assert.deepEqual(await h.texts(".admin-user-id"), [PLAYER, ADMIN, OTHER]);
    // 20:30 UTC on the last day of 2025 is already 2026 in the pinned zone.
    assert.deepEqual(await h.texts(".admin-user-date"), ["Регистрация: 02.01.2026", "Регистрация: 01.01.2026", "Регистрация: 10.01.2026"]);
    assert.deepEqual(await h.texts(".admin-user-balance"), ["1500 ОМ", "250 ОМ", "40 ОМ"]);
    await h.screenshot("admin.png");

    const search = [
      ["aDmI", [ADMIN]],
      ["игрок", [PLAYER]],
      ["0077", [OTHER]],
      ["7656119800000004", [PLAYER]],
      ["null", []],
      ["", [PLAYER, ADMIN, OTHER]],
    ];
    for (const [text, ids] of search) {
      await h.page.fill(".admin-search", text);
      assert.deepEqual(await h.texts(".admin-user-id"), ids, text);
    }
    await h.page.fill(".admin-search", "нет такого");
    assert.equal(await h.text(".admin-empty"), "👤Пользователи не найдены");

    // A load that fails or that the service refuses says so, skips the rest and keeps what was
    // shown: a refusal never reads as an empty list.
    let count = sent(h).length;
    for (const [name, fault, change] of [
      ["not JSON", { path: "/api/admin/users", kind: "non-json", times: 1 }, () => {}],
      ["users refused", null, () => (h.service.state.admins = [])],
      ["products refused", { path: "/api/products", kind: "status", status: 500, body: { success: false }, times: 1 }, () => {}],
    ]) {
      if (fault) h.fault(fault);
      change();
      await h.page.click(".admin-refresh");
      const asked = name === "products refused" ? 2 : 1;
      await afterRequests(h, count + asked);
      count += asked;
      assert.equal(sent(h).length, count, `${name}: the rest is skipped`);
      assert.equal(await notice(h), "❌ Ошибка загрузки данных", name);
      assert.equal(await h.page.locator(".admin-search").inputValue(), "", "a reload starts the search anew");
      assert.deepEqual(await h.texts(".admin-stat-value"), ["3", "1790", "4", "ОРВЕН"], name);
      assert.equal(await h.page.locator(".admin-user-card").count(), 3, name);
      h.service.state.admins = [ADMIN];
      await h.advance(3000);
    }
    assert.equal(h.consoleLines.filter((l) => l.type === "error" && l.text.startsWith("Error loading admin data:")).length, 3);
  }));

test("a double click on a dialog's confirm button sends one request, the button disabled while it is in flight", async () => {
  const cases = [
    {
      name: "balance",
      path: "/api/admin/balance",
      open: async (h) => {
        await userCard(h, PLAYER).locator(".admin-btn-balance").click();
        await h.page.fill(".admin-dialog input", "100");
      },
    },
    {
      name: "new product",
      path: "/api/admin/product",
      open: async (h) => {
        await h.page.click(".admin-tab >> text=Товары");
        await h.page.click(".admin-btn-add");
        await h.page.fill(".admin-dialog [name=code]", "kit");
        await h.page.fill(".admin-dialog [name=name]", "Набор");
        await h.page.fill(".admin-dialog [name=price]", "5");
      },
    },
    {
      name: "edited product",
      path: "/api/admin/product/1",
      open: async (h) => {
        await h.page.click(".admin-tab >> text=Товары");
        await h.page.locator(".admin-btn-edit").first().click();
      },
    },
  ];
  await withShop(s, { steamId: ADMIN }, async (h) => {
    for (const c of cases) {
      await enterPanel(h);
      await c.open(h);
      let release;
      h.fault({ path: c.path, until: new Promise((ok) => (release = ok)), times: 1 });
      const confirm = h.page.locator(".admin-btn-confirm");
      await confirm.dblclick();
      await h.until(() => sent(h).some((r) => r.path === c.path), `${c.name}: the request`);
      assert.equal(await confirm.isDisabled(), true, `${c.name}: disabled in flight`);
      await confirm.click({ force: true });
      await h.settle();
      release();
      await h.waitFor(".admin-dialog", { state: "detached" });
      await h.waitFor(".admin-stats");
      await h.settle();
      assert.equal(sent(h).filter((r) => r.path === c.path).length, 1, c.name);
      await h.advance(3000);
      await h.page.click(".back-btn");
      h.service.log.length = 0;
    }
    assert.equal(h.service.state.users.find((u) => u.steam_id === PLAYER).balance, 1600, "1500 + 100, once");
    assert.equal(h.service.state.products.filter((p) => p.code === "kit").length, 1);

    // A refused change gives the button back for another try; a deletion is asked and sent once.
    await enterPanel(h);
    await userCard(h, PLAYER).locator(".admin-btn-balance").click();
    await h.page.fill(".admin-dialog input", "1");
    h.fault({ path: "/api/admin/balance", kind: "status", status: 403, body: { success: false, error: "Нельзя" }, times: 1 });
    await h.page.click(".admin-btn-confirm");
    await h.waitFor(".admin-notification");
    assert.equal(await h.page.locator(".admin-btn-confirm").isDisabled(), false);
    await h.page.click(".admin-btn-cancel");
    await h.page.click(".admin-tab >> text=Товары");
    let release;
    h.fault({ path: "/api/admin/product/", until: new Promise((ok) => (release = ok)), times: 1 });
    const asked = h.dialogs.length;
    await h.page.locator(".admin-btn-delete").first().dblclick();
    await h.until(() => sent(h).some((r) => r.method === "DELETE"), "the deletion");
    await h.page.locator(".admin-btn-delete").first().click();
    await h.settle();
    release();
    await h.waitFor(".admin-stats");
    await h.settle();
    assert.equal(h.dialogs.length - asked, 1, "asked once");
    assert.equal(sent(h).filter((r) => r.method === "DELETE").length, 1);
  });
});

test("the balance dialog previews, sends the signed amount in order and closes only on success", () =>
  withShop(s, { steamId: ADMIN }, async (h) => {
    await enterPanel(h);
    await h.page.fill(".admin-search", "0004");
    await userCard(h, PLAYER).locator(".admin-btn-balance").click();
    assert.equal(await h.text(".admin-dialog h2"), "💰 Изменение баланса");
    assert.deepEqual(await h.texts(".admin-dialog .admin-info-row"), [`Пользователь:${PLAYER}`, "Текущий баланс:1500 ОМ"]);
    const amount = h.page.locator(".admin-dialog input");
    assert.equal(await amount.evaluate((el) => el === document.activeElement), true, "focused");
    const confirm = h.page.locator(".admin-btn-confirm");
    assert.equal(await confirm.textContent(), "Выдать 0 ОМ");
    assert.equal(await h.page.locator(".admin-preview").count(), 0);
    for (const text of ["0", "-5", ".5"]) {
      await amount.fill(text);
      assert.equal(await confirm.isDisabled(), true, text);
    }
    await amount.fill("100");
    assert.equal(await h.text(".admin-preview"), "Новый баланс: 1600 ОМ");
    assert.equal(await confirm.textContent(), "Выдать 100 ОМ");
    await h.page.click(".admin-mode-btn.take");
    await amount.fill("2000");
    assert.equal(await h.text(".admin-preview"), "Новый баланс: 0 ОМ");
    assert.equal(await confirm.textContent(), "Снять 2000 ОМ");

    // Refused and failed changes keep the dialog open.
    for (const [fault, shown] of [
      [{ kind: "status", status: 403, body: { success: false, error: "Доступ запрещён" } }, "❌ Доступ запрещён"],
      [{ kind: "status", status: 400, body: { success: false } }, "❌ Ошибка"],
      [{ kind: "non-json" }, "❌ Ошибка соединения"],
    ]) {
      h.fault({ path: "/api/admin/balance", ...fault });
      await confirm.click();
      await h.waitFor(".admin-notification");
      assert.equal(await notice(h), shown);
      assert.equal(await h.page.locator(".admin-dialog").count(), 1);
      h.service.faults.length = 0;
      await h.advance(3000);
    }
    const before = sent(h).length;
    await confirm.click();
    await afterRequests(h, before + 3);
    const post = sent(h)[before];
    assert.equal(post.body, JSON.stringify({ adminSteamId: ADMIN, targetSteamId: PLAYER, amount: -2000 }));
    assert.equal(post.headers["content-type"], "application/json");
    assert.equal(await notice(h), "✅ Баланс изменён: -2000 ОМ");
    assert.equal(await h.page.locator(".admin-dialog").count(), 0);
    assert.equal(await h.page.locator(".admin-search").inputValue(), "");
    assert.equal(await userCard(h, PLAYER).locator(".admin-user-balance").textContent(), "0 ОМ");

    // "✕", "Отмена" and the backdrop close it without sending; a click inside does not.
    const count = sent(h).length;
    for (const close of [() => h.page.click(".admin-dialog-close"), () => h.page.click(".admin-btn-cancel"), () => h.page.mouse.click(5, 400)]) {
      await userCard(h, OTHER).locator(".admin-btn-balance").click();
      await h.page.click(".admin-dialog h2");
      assert.equal(await h.page.locator(".admin-dialog").count(), 1);
      await close();
      assert.equal(await h.page.locator(".admin-dialog").count(), 0);
    }
    assert.equal(sent(h).length, count);
  }));

test("answers that land after the panel is gone change nothing: no notice, no log, no reload", () =>
  withShop(s, { steamId: ADMIN }, async (h) => {
    const cases = [
      ["a failed load", "/api/admin/users", "non-json", () => h.page.click(".admin-refresh")],
      [
        "a change that succeeds",
        "/api/admin/balance",
        undefined,
        async () => {
          await userCard(h, PLAYER).locator(".admin-btn-balance").click();
          await h.page.fill(".admin-dialog input", "10");
          await h.page.click(".admin-btn-confirm");
        },
      ],
    ];
    for (const [name, path, kind, start] of cases) {
      await enterPanel(h);
      const before = sent(h).length;
      await h.leaveDuring(path, kind, start, () => h.page.click(".titlebar-back"));
      await h.advance(3000);
      assert.deepEqual(sent(h).slice(before).map((r) => r.path).filter((p) => p !== path), [], name);
      assert.equal(h.logged("Error loading admin data:"), false, name);
      assert.equal(await h.page.locator(".server-list").count(), 1, name);
      assert.equal(await h.page.locator(".admin-notification, .shop-notification").count(), 0, name);
    }
  }));

test("the quick form sends the typed Steam id with the sign of the button and empties at once", () =>
  withShop(s, { steamId: ADMIN }, async (h) => {
    await enterPanel(h);
    await h.page.click(".admin-tab >> text=Быстрые действия");
    assert.deepEqual(await h.texts(".admin-quick-card h3"), ["💰 Быстрое изменение баланса", "📋 Полезная информация", "🎁 Шаблоны товаров"]);
    const [target, sum] = [h.page.locator(".admin-quick input[type=text]"), h.page.locator(".admin-quick input[type=number]")];
    const give = h.page.locator(".admin-btn-give");
    const take = h.page.locator(".admin-btn-take");
    let count = sent(h).length;
    for (const [id, text] of [["", "5"], [OTHER, ""], [OTHER, ".5"]]) {
      await target.fill(id);
      await sum.fill(text);
      await give.click();
      assert.equal(await notice(h), "❌ Заполните все поля", `${id}/${text}`);
      await h.advance(3000);
    }
    assert.equal(sent(h).length, count, "nothing sent");

    for (const [text, button, amount] of [["-50", give, 50], ["30", take, -30], ["0", give, 0]]) {
      await target.fill(OTHER);
      await sum.fill(text);
      await button.click();
      assert.deepEqual([await target.inputValue(), await sum.inputValue()], ["", ""]);
      await h.waitRequests(count + 1);
      assert.equal(sent(h)[count].body, JSON.stringify({ adminSteamId: ADMIN, targetSteamId: OTHER, amount }));
      await afterRequests(h, count + 3);
      count += 3;
      await h.page.click(".admin-tab >> text=Быстрые действия");
    }
    assert.deepEqual(h.service.state.users.find((u) => u.steam_id === OTHER).balance, 60);

    await h.page.click(".admin-copy");
    assert.equal(await notice(h), "✅ Steam ID скопирован");
    assert.deepEqual(await h.texts(".admin-quick-card:nth-child(3) .admin-info-row"), [
      "📦 Стартовый наборstarter_pack",
      "🚗 Транспортvehicle_*",
      "🏠 Постройкиbuilding_*",
    ]);
  }));

test("products are created, edited and deleted, with the required fields and the JSON checked first", async () => {
  const state = seed();
  state.products.push({ id: "x/1?", code: "odd", name: "Странный id", price: 7, type: "item", active: true });
  await withShop(s, { steamId: ADMIN, state }, async (h) => {
    await enterPanel(h);
    await h.page.click(".admin-tab >> text=Товары");
    assert.deepEqual(await h.texts(".admin-product-code"), ["starter_pack", "vehicle_sedan", "tp_base", "mystery", "odd"]);
    assert.deepEqual(await h.texts(".admin-product-state"), ["✅ Активен", "❌ Неактивен", "✅ Активен", "✅ Активен", "✅ Активен"]);
    assert.deepEqual(await h.texts(".admin-product-type"), ["item", "vehicle", "teleport", "lootbox", "item"]);
    assert.equal(await h.page.locator(".admin-product-card.inactive").count(), 1);
    assert.equal((await h.texts(".admin-product-name"))[3], '<img src=x onerror="window.__pwned=1"><b>Сюрприз</b>');
    const field = (name) => h.page.locator(`.admin-dialog [name=${name}]`);
    const save = h.page.locator(".admin-btn-confirm");

    // A new product: required fields, then the JSON, are checked before anything is sent.
    await h.page.click(".admin-btn-add");
    assert.equal(await h.text(".admin-dialog h2"), "➕ Новый товар");
    assert.equal(await field("data").inputValue(), DEFAULT_DATA);
    assert.equal(await save.textContent(), "Создать");
    const count = sent(h).length;
    await save.click();
    await field("code").fill("kit");
    await field("name").fill("Набор");
    await field("price").fill(".5");
    await save.click();
    await field("price").fill("12.5");
    await field("data").fill('{"items": [');
    await save.click();
    assert.deepEqual(h.dialogs, ["alert: Заполните обязательные поля", "alert: Заполните обязательные поля", "alert: Неверный JSON в поле данных"]);
    assert.equal(sent(h).length, count);
    assert.deepEqual([await field("code").inputValue(), await field("price").inputValue(), await field("data").inputValue()], ["kit", "12.5", '{"items": [']);
    await field("data").fill('{"items": ["rope"]}');
    await field("type").selectOption("vehicle");
    await field("active").selectOption("false");
    await save.click();
    await afterRequests(h, count + 3);
    assert.equal(
      sent(h)[count].body,
      JSON.stringify({ adminSteamId: ADMIN, id: null, code: "kit", name: "Набор", description: "", price: 12, type: "vehicle", image: "", active: false, data: { items: ["rope"] } }),
    );
    assert.equal(sent(h)[count].path, "/api/admin/product");
    assert.equal(await notice(h), "✅ Товар добавлен");
    assert.equal(await h.page.locator(".admin-dialog").count(), 0);
    assert.deepEqual(await h.texts(".admin-stat-value"), ["3", "1790", "6", "ОРВЕН"]);

    // Editing: the form starts from the product, and a type outside the choices goes back unchanged.
    const card = (code) => h.page.locator(".admin-product-card", { hasText: code });
    await card("vehicle_sedan").locator(".admin-btn-edit").click();
    assert.equal(await h.text(".admin-dialog h2"), "✏️ Редактирование товара");
    assert.deepEqual(
      [await field("code").inputValue(), await field("price").inputValue(), await field("active").inputValue(), await field("data").inputValue()],
      ["vehicle_sedan", "1500", "false", '{\n  "items": []\n}'],
    );
    assert.deepEqual([await field("type").inputValue(), await field("type").locator("option").allTextContents()], ["vehicle", TYPE_CHOICES]);
    await h.page.click(".admin-dialog-close");
    await card("tp_base").locator(".admin-btn-edit").click();
    assert.equal(await field("data").inputValue(), DEFAULT_DATA, "null data opens with the default text");
    await h.page.click(".admin-btn-cancel");
    await card("mystery").locator(".admin-btn-edit").click();
    // A type outside the four choices is shown as its own choice, selected.
    assert.equal(await field("type").inputValue(), "lootbox");
    assert.equal(await field("type").evaluate((el) => el.selectedOptions[0]?.textContent), "lootbox");
    assert.deepEqual(await field("type").locator("option").allTextContents(), [...TYPE_CHOICES, "lootbox"]);
    assert.equal(await field("price").inputValue(), "", "a price of 0 opens empty");
    await save.click();
    assert.equal(h.dialogs.at(-1), "alert: Заполните обязательные поля");
    await field("price").fill("0");
    await field("description").fill("новое");
    const edits = sent(h).length;
    await save.click();
    await afterRequests(h, edits + 3);
    assert.equal(sent(h)[edits].method, "PUT");
    assert.equal(sent(h)[edits].path, "/api/admin/product/4");
    assert.equal(
      sent(h)[edits].body,
      JSON.stringify({ adminSteamId: ADMIN, id: 4, code: "mystery", name: '<img src=x onerror="window.__pwned=1"><b>Сюрприз</b>', description: "новое", price: 0, type: "lootbox", image: "", active: true, data: {} }),
    );
    assert.equal(await notice(h), "✅ Товар обновлён");
    await h.advance(3000);

    // Deleting asks first; the id goes into the path escaped.
    const deletes = sent(h).length;
    h.confirmAnswer = false;
    await card("odd").locator(".admin-btn-delete").click();
    assert.equal(h.dialogs.at(-1), "confirm: Удалить товар?");
    assert.equal(sent(h).length, deletes);
    h.confirmAnswer = true;
    h.fault({ path: "/api/admin/product/", kind: "status", status: 403, body: { success: false, error: "Нельзя" }, times: 1 });
    await card("odd").locator(".admin-btn-delete").click();
    await h.waitFor(".admin-notification");
    assert.equal(await notice(h), "❌ Нельзя");
    await h.advance(3000);
    await card("odd").locator(".admin-btn-delete").click();
    await afterRequests(h, deletes + 4);
    assert.equal(h.requests().filter((r) => r.startsWith("DELETE")).at(-1), `DELETE /api/admin/product/x%2F1%3F?adminSteamId=${ADMIN}`);
    assert.equal(await notice(h), "✅ Товар удалён");
    assert.equal(await h.page.locator(".admin-product-card", { hasText: "odd" }).count(), 0);
    assert.equal(await h.page.evaluate(() => window.__pwned), undefined);
  });
});

/** Relative luminance (0 black, 1 white) of a computed CSS colour, laid over `under` when not opaque. */
function luminance(colour, under = [10, 10, 11]) {
  const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
  const linear = (c, i) => {
    const v = (c * a + under[i] * (1 - a)) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const [lr, lg, lb] = [r, g, b].map(linear);
  return 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
}

test("the product dialog's lists, their rows and the number field are light text on dark, drawn by the engine in its dark scheme", () =>
  withShop(s, { steamId: ADMIN }, async (h) => {
    await enterPanel(h);
    await h.page.click(".admin-tab >> text=Товары");
    await h.page.click(".admin-btn-add");
    const controls = await h.page.locator(".admin-dialog select, .admin-dialog option, .admin-dialog input[type=number]").evaluateAll((all) =>
      all.map((e) => {
        const style = getComputedStyle(e);
        return { what: `${e.tagName.toLowerCase()} ${e.name || e.textContent}`, background: style.backgroundColor, color: style.color, scheme: style.colorScheme };
      }),
    );
    assert.equal(controls.length, 2 + TYPE_CHOICES.length + 2 + 1);
    for (const c of controls) {
      // An open list is drawn over nothing of the page: a row's colour alone must be dark.
      const under = c.what.startsWith("option") ? [255, 255, 255] : [10, 10, 11];
      assert.ok(luminance(c.background, under) < 0.05, `${c.what}: background ${c.background}`);
      assert.ok(luminance(c.color) > 0.8, `${c.what}: text ${c.color}`);
      // The spin buttons and the open list are the engine's own: they follow the scheme.
      assert.equal(c.scheme, "dark", c.what);
    }
    await h.screenshot("admin-product-dialog.png");
  }));

test("an account whose registration time is missing or no date shows a dash, never an invalid date", () => {
  const state = seed();
  const [player, admin, other] = state.users;
  delete player.created_at;
  admin.created_at = null;
  other.created_at = "вчера";
  state.users.push({ steam_id: "76561198000000099", balance: 5, created_at: "" }, { steam_id: "76561198000000100", balance: 5, created_at: "2026-03-04T05:00:00Z" });
  return withShop(s, { steamId: ADMIN, state }, async (h) => {
    await enterPanel(h);
    assert.deepEqual(await h.texts(".admin-user-date"), ["Регистрация: —", "Регистрация: —", "Регистрация: —", "Регистрация: —", "Регистрация: 04.03.2026"]);
  });
});
