// The page shell: start-up routine, loading screen, title bar, first-start nickname dialog.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { suite, reject, deferred, UI_DIR } from "./harness.mjs";

const EMPTY = { game_path: "", mods_path: "", steam_path: "", nickname: "" };

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const withPage = (options, body) => s.run(options, body);

const loadingShown = (h) => h.page.locator(".loading-screen").count().then((n) => n === 1);

test("first start with nothing stored or detected: no save, the nickname dialog after loading, fallback Steam id", async () => {
  await withPage(
    { answers: { get_settings: EMPTY, auto_detect_paths: {}, get_steam_id: reject("Steam not available") } },
    async (h) => {
      await h.until(() => h.logged("Could not get Steam ID:"), "the Steam id fallback");
      assert.deepEqual(h.commands(), ["get_settings", "set_discord_presence", "auto_detect_paths", "get_steam_id"]);
      assert.ok(h.logged("Auto-detecting paths..."));
      assert.equal(await h.page.locator(".nickname-modal").count(), 0, "no dialog over the loading screen");

      await h.advance(1500);
      await h.screenshot("loading-screen.png");
      await h.finishLoading();
      await h.waitFor(".nickname-modal");
      assert.equal(await h.page.locator(".nickname-title").innerText(), "Добро пожаловать!");
      assert.equal(
        await h.page.locator(".nickname-text").innerText(),
        "Введите ваш никнейм для игры на сервере ОРВЕН. Вы сможете изменить его позже в настройках.",
      );
      assert.equal(await h.page.locator(".nickname-input").getAttribute("placeholder"), "Введите никнейм");
      assert.ok(await h.page.locator(".nickname-input").evaluate((el) => el === document.activeElement), "field focused");
      await h.screenshot("nickname-dialog.png");
      assert.equal(h.callsOf("save_settings").length, 0);
    },
  );
});

test("detection fills the stored record: detected folders replace stored ones, the rest is kept", async () => {
  const cases = [
    {
      name: "game folder set, mods empty, another game folder found",
      stored: { game_path: "D:\\Old\\DayZ", mods_path: "", steam_path: "D:\\Steam", nickname: "Вася" },
      detected: { gamePath: "E:\\Games\\DayZ", modsPath: "E:\\Games\\mods" },
      saved: { game_path: "E:\\Games\\DayZ", mods_path: "E:\\Games\\mods", steam_path: "D:\\Steam", nickname: "Вася" },
    },
    {
      name: "everything empty, only Steam found",
      stored: EMPTY,
      detected: { steamPath: "C:\\Steam", gamePath: "" },
      saved: { game_path: "", mods_path: "", steam_path: "C:\\Steam", nickname: "" },
    },
    { name: "nothing found", stored: EMPTY, detected: { gamePath: "", modsPath: "" }, saved: null },
    {
      name: "only the Steam folder empty: no detection",
      stored: { game_path: "G", mods_path: "M", steam_path: "", nickname: "N" },
      detected: null,
      saved: null,
    },
  ];
  for (const c of cases) {
    await withPage({ answers: { get_settings: c.stored, auto_detect_paths: c.detected ?? {} } }, async (h) => {
      await h.until(() => h.logged("Steam ID:"), `${c.name}: the Steam id`);
      const expected = ["get_settings", "set_discord_presence"];
      if (c.detected) expected.push("auto_detect_paths");
      if (c.saved) expected.push("save_settings");
      expected.push("get_steam_id");
      assert.deepEqual(h.commands(), expected, c.name);
      if (c.saved) {
        assert.deepEqual(h.callsOf("save_settings")[0].args, { settings: c.saved }, c.name);
        assert.ok(h.logged("Paths auto-detected and saved:"), c.name);
      }
      assert.deepEqual(h.callsOf("set_discord_presence")[0].args, { players: 0, maxPlayers: 60 });
    });
  }
});

test("a failing start-up step skips the rest of them and the nickname dialog, not the Steam id", async () => {
  const steps = ["get_settings", "auto_detect_paths", "save_settings"];
  for (const [i, failing] of steps.entries()) {
    const answers = {
      get_settings: { ...EMPTY, steam_path: "S" },
      auto_detect_paths: { gamePath: "G" },
      [failing]: reject("BACKEND-ERROR-" + failing),
    };
    await withPage({ answers }, async (h) => {
      await h.until(() => h.logged("Steam ID:"), failing);
      const sent = h.commands().filter((c) => c !== "set_discord_presence");
      assert.deepEqual(sent, [...steps.slice(0, i + 1), "get_steam_id"], failing);
      await h.finishLoading();
      assert.equal(await h.page.locator(".nickname-modal").count(), 0, failing);
      assert.ok(h.consoleLines.some((l) => l.type === "error" && l.text === `Error initializing app: BACKEND-ERROR-${failing}`));
    });
  }
});

test("the loading screen lasts exactly 3000 ms when nothing re-renders the page", async () => {
  await withPage({}, async (h) => {
    await h.until(() => h.logged("Steam ID:"), "the Steam id");
    await h.settle();
    assert.equal(await h.page.locator(".loading-bar-fill").evaluate((el) => el.style.width), "0%");
    await h.advance(1000);
    assert.equal(await h.page.locator(".loading-bar-fill").evaluate((el) => el.style.width), "40%");
    await h.advance(1999);
    assert.ok(await loadingShown(h));
    assert.equal(await h.page.locator(".loading-bar-fill").evaluate((el) => el.style.width), "100%");
    assert.equal(await h.page.locator(".loading-text").innerText(), "ЗАГРУЗКА...");
    assert.equal(h.callsOf("plugin:updater|check").length, 0, "no update check during loading");
    await h.advance(2);
    assert.ok(!(await loadingShown(h)));
    assert.equal(await h.page.locator(".titlebar").count(), 1);
  });
});

test("the document shows the loading screen before the page's script runs, and the script takes over its elements", async () => {
  const fill = (h) => h.page.locator(".loading-bar-fill").evaluate((el) => el.style.width);
  const shown = (h) =>
    h.page.evaluate(() => ({
      particles: [...document.querySelectorAll(".loading-screen .fire-particle")].map((p) => p.getAttribute("style")),
      logo: document.querySelector(".loading-logo").__fromDocument === true,
      opacity: document.querySelector(".loading-title").style.opacity,
    }));
  let release;
  const script = new Promise((ok) => (release = ok));
  await withPage({ holdScript: script }, async (h) => {
    // The document alone: the screen with its twenty particles, counting on its own.
    assert.equal(h.calls.length, 0, "the page's script has not run");
    await h.page.clock.runFor(200);
    assert.equal(await fill(h), "8%");
    await h.page.evaluate(() => (document.querySelector(".loading-logo").__fromDocument = true));
    const before = await shown(h);
    assert.ok(before.logo);
    assert.equal(before.particles.length, 20);
    assert.equal(new Set(before.particles).size, 20, "each particle has a place of its own");
    assert.equal(before.opacity, "0.08");

    release();
    await h.until(() => h.callsOf("get_settings").length === 1, "the page's script");
    await h.settle();
    // The same elements, where they were, and the counters go on from where the document was.
    assert.deepEqual(await shown(h), before);
    assert.equal(await fill(h), "8%");
    await h.advance(50);
    assert.equal(await fill(h), "10%");
    assert.deepEqual(h.pageErrors, []);
    assert.deepEqual(h.consoleLines.filter((l) => l.type === "error"), []);
  });
});

test("the loading screen's 3000 ms count from when the document showed it, not from when the script ran", async () => {
  let release;
  const script = new Promise((ok) => (release = ok));
  const steamId = deferred();  // never answered: nothing renders the page again
  await withPage({ holdScript: script, answers: { get_steam_id: () => steamId.promise } }, async (h) => {
    await h.page.clock.runFor(1000);
    release();
    await h.until(() => h.callsOf("get_steam_id").length === 1, "get_steam_id");
    await h.settle();
    await h.advance(1999);
    assert.ok(await loadingShown(h), "still loading 2999 ms after the document showed it");
    await h.advance(2);
    assert.ok(!(await loadingShown(h)));
  });
});

test("the loading screen ends 3000 ms after the Steam id arrives within its showing", async () => {
  const steamId = deferred();
  await withPage({ answers: { get_steam_id: () => steamId.promise } }, async (h) => {
    await h.until(() => h.callsOf("get_steam_id").length === 1, "get_steam_id");
    await h.advance(2000);
    steamId.resolve("76561198000000042");
    await h.until(() => h.logged("Steam ID:"), "the Steam id");
    await h.settle();
    await h.advance(2999);
    assert.ok(await loadingShown(h), "still loading 2999 ms after the id");
    await h.advance(2);
    assert.ok(!(await loadingShown(h)));
  });
});

test("nickname dialog: trimmed save, blank refused, 32 characters at most, failed save keeps it open, skip saves nothing", async () => {
  const open = { get_settings: { ...EMPTY, game_path: "G", mods_path: "M" } };

  await withPage({ answers: open }, async (h) => {
    await h.finishLoading();
    const input = h.page.locator(".nickname-input");
    const submit = h.page.locator(".nickname-btn.submit");
    await input.fill("   ");
    assert.ok(await submit.isDisabled(), "spaces only: disabled");
    await input.press("Enter");
    await h.settle();
    assert.equal(h.callsOf("save_nickname").length, 0, "Enter on spaces sends nothing");

    await input.fill("");
    await input.pressSequentially("x".repeat(33));
    assert.equal((await input.inputValue()).length, 32, "a 33rd character cannot be typed");

    await input.fill("  Вася  ");
    await input.press("Enter");
    await h.until(() => h.callsOf("save_nickname").length === 1, "save_nickname");
    assert.deepEqual(h.callsOf("save_nickname")[0].args, { nickname: "Вася" });
    await h.waitFor(".nickname-modal", { state: "detached" });
  });

  await withPage({ answers: { ...open, save_nickname: reject("BACKEND-ERROR-nick") } }, async (h) => {
    await h.finishLoading();
    await h.page.locator(".nickname-input").fill("Вася");
    await h.page.getByText("Продолжить").click();
    await h.until(() => h.logged("Error saving nickname:"), "the failure line");
    await h.settle();
    assert.equal(await h.page.locator(".nickname-modal").count(), 1, "dialog stays");
    assert.equal(await h.page.locator(".nickname-input").inputValue(), "Вася", "text stays");
    assert.ok(!(await h.page.locator("body").innerText()).includes("BACKEND-ERROR"));
  });

  await withPage({ answers: open }, async (h) => {
    await h.finishLoading();
    await h.page.locator(".nickname-input").fill("Вася");
    await h.page.getByText("Пропустить").click();
    await h.waitFor(".nickname-modal", { state: "detached" });
    await h.settle();
    assert.equal(h.callsOf("save_nickname").length, 0);
  });
});

test("title bar: window buttons, the gear on every view, back only away from the server list, the total kept", async () => {
  const online = { online: true, players: 12, max_players: 60, ping: 40, name: "", map: "", time: null, mods: [] };
  await withPage({ answers: { query_servers: { "127.0.0.1:2350": online } } }, async (h) => {
    await h.finishLoading();
    const bar = h.page.locator(".titlebar");
    assert.equal(await bar.locator(".titlebar-title").innerText(), "ОРВЕН");
    await h.until(async () => /^Онлайн:\s*12$/.test(await bar.locator(".online-indicator").innerText()), "the total");
    assert.equal(await bar.locator(".titlebar-settings").getAttribute("title"), "Настройки");
    assert.equal(
      await bar.locator(".titlebar-drag").evaluate((el) => getComputedStyle(el).getPropertyValue("-webkit-app-region")),
      "drag",
    );
    // The bar drags everywhere but on its controls: the pointer reaches the drag layer through the title.
    const hitAt = (selector, dx = 0.5) =>
      h.page.evaluate(
        ([selector, dx]) => {
          const r = document.querySelector(selector).getBoundingClientRect();
          const hit = document.elementFromPoint(r.x + r.width * dx, r.y + r.height / 2);
          return hit.closest("button")?.className ?? hit.className;
        },
        [selector, dx],
      );
    assert.equal(await hitAt(".titlebar-title"), "titlebar-drag");
    assert.equal(await hitAt(".window-controls", 0.02), "titlebar-drag", "beside the window buttons");
    assert.match(await hitAt(".titlebar-settings"), /titlebar-settings/);
    assert.match(await hitAt(".window-close"), /window-close/);

    for (const [button, cmd] of [
      [".window-minimize", "window_minimize"],
      [".window-maximize", "window_maximize"],
      [".window-close", "window_close"],
    ]) {
      await bar.locator(button).click();
      await h.until(() => h.callsOf(cmd).length === 1, cmd);
      assert.deepEqual(h.callsOf(cmd)[0].args, {});
    }

    assert.equal(await bar.locator(".titlebar-back").count(), 0, "no back on the server list");
    await bar.locator(".titlebar-settings").click();
    await h.waitFor(".settings");
    assert.equal(await bar.locator(".titlebar-back").count(), 1);
    assert.equal(await bar.locator(".titlebar-settings").count(), 1, "gear on the settings view too");
    assert.equal(await bar.locator(".online-count").innerText(), "12", "the total stays on other views");
    await bar.locator(".titlebar-back").click();
    await h.waitFor(".settings", { state: "detached" });
    assert.equal(await bar.locator(".titlebar-back").count(), 0);
  });
});

test("no back-end error text ever reaches the page", async () => {
  const fail = (cmd) => reject(`BACKEND-ERROR-${cmd}`);
  const answers = Object.fromEntries(
    [
      "get_settings",
      "get_steam_id",
      "save_nickname",
      "set_discord_presence",
      "window_minimize",
      "plugin:updater|check",
      "plugin:app|version",
      "auto_detect_paths",
      "save_settings",
      "plugin:dialog|open",
    ].map((cmd) => [cmd, fail(cmd)]),
  );
  await withPage({ answers }, async (h) => {
    await h.finishLoading();
    await h.page.locator(".window-minimize").click();
    await h.page.locator(".titlebar-settings").click();
    await h.waitFor(".settings");
    await h.page.getByText("🔍 Автоопределение").click();
    await h.page.getByText("Обзор").first().click();
    await h.until(() => h.logged("Error browsing:"), "the browse failure");
    await h.settle();
    const text = await h.page.locator("body").innerText();
    assert.ok(!text.includes("BACKEND-ERROR"), text);
    assert.ok(h.consoleLines.some((l) => l.text.includes("BACKEND-ERROR")), "the failures went to the console");
    assert.deepEqual(h.outsideRequests, []);
  });
});

test("the page's sources never turn outside text into markup", async () => {
  const files = (await readdir(join(UI_DIR, "src"), { recursive: true })).filter((f) => /\.(tsx?|jsx?)$/.test(f));
  assert.ok(files.length > 0);
  for (const file of files) {
    const text = await readFile(join(UI_DIR, "src", file), "utf8");
    for (const sink of ["dangerouslySetInnerHTML", "innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"]) {
      assert.ok(!text.includes(sink), `${file} uses ${sink}`);
    }
  }
});
