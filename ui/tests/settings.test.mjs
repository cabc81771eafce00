// The settings view.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, reject, deferred } from "./harness.mjs";
import { VERSION } from "../../tests/support/version.mjs";

const STORED = { game_path: "C:\\DayZ", mods_path: "C:\\Mods", steam_path: "C:\\Steam", nickname: "Вася" };

let s;
before(async () => (s = await suite()));
after(() => s?.close());

/** Opens the page with `answers`, passes the loading screen and opens the settings view. */
function withSettings(answers, body, options = {}) {
  return s.run({ answers, started: true, ...options }, async (h) => {
    await h.page.locator(".titlebar-settings").click();
    await h.waitFor(".settings");
    await body(h, fieldsOf(h.page));
  });
}

function fieldsOf(page) {
  return {
    nickname: page.locator("#setting-nickname"),
    game_path: page.locator("#setting-game_path"),
    mods_path: page.locator("#setting-mods_path"),
    steam_path: page.locator("#setting-steam_path"),
    save: page.locator(".save-btn"),
    async values() {
      return {
        game_path: await this.game_path.inputValue(),
        mods_path: await this.mods_path.inputValue(),
        steam_path: await this.steam_path.inputValue(),
        nickname: await this.nickname.inputValue(),
      };
    },
  };
}

test("the folder hints fit the system the bridge names, Windows when it names none", async () => {
  const WINDOWS = [
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\DayZ",
    "C:\\Program Files (x86)\\Steam\\steamapps\\workshop\\content\\221100",
    "C:\\Program Files (x86)\\Steam",
  ];
  const cases = [
    ["windows", WINDOWS],
    [undefined, WINDOWS],
    [
      "linux",
      [
        "~/.local/share/Steam/steamapps/common/DayZ",
        "~/.local/share/Steam/steamapps/workshop/content/221100",
        "~/.local/share/Steam",
      ],
    ],
  ];
  for (const [platform, hints] of cases) {
    await withSettings(
      {},
      async (h, f) => {
        const shown = [f.game_path, f.mods_path, f.steam_path].map((field) => field.getAttribute("placeholder"));
        assert.deepEqual(await Promise.all(shown), hints, String(platform));
        if (platform === "linux") await h.screenshot("settings-linux.png");
      },
      { platform },
    );
  }
});

test("round trip: stored values shown, edits saved exactly once as typed, then back to the server list", async () => {
  await withSettings({ get_settings: STORED }, async (h, f) => {
    await h.until(async () => (await f.nickname.inputValue()) === "Вася", "the stored settings");
    assert.deepEqual(await f.values(), STORED);
    assert.equal(await h.page.locator(".version-badge").innerText(), `v${VERSION}`);

    const nickname = `  "Длинный" ник с 'кавычками' и пробелами  ${"x".repeat(20)}`;
    await f.nickname.fill(nickname);
    await f.game_path.fill("");
    await f.save.click();
    await h.until(() => h.callsOf("save_settings").length === 1, "save_settings");
    assert.deepEqual(h.callsOf("save_settings")[0].args, { settings: { ...STORED, game_path: "", nickname } });
    await h.waitFor(".settings", { state: "detached" });
    await h.settle();
    assert.equal(h.callsOf("save_settings").length, 1);
    assert.equal(await h.page.locator(".titlebar-back").count(), 0, "back on the server list");
  });
});

test("texts of the view", async () => {
  await withSettings({}, async (h, f) => {
    const text = (sel) => h.page.locator(sel).allInnerTexts();
    assert.deepEqual(await text(".settings-section-title"), ["ПРОФИЛЬ", "ПУТИ К ФАЙЛАМ"]);
    assert.deepEqual(await text(".setting-label"), ["Никнейм", "Путь к DayZ", "Путь к модам", "Путь к Steam"]);
    assert.equal(await f.nickname.getAttribute("placeholder"), "Ваш никнейм в игре");
    assert.deepEqual(await text(".browse-btn"), ["Обзор", "Обзор", "Обзор"]);
    assert.equal(await h.page.locator(".auto-detect-btn").innerText(), "🔍 Автоопределение");
    assert.equal(await f.save.innerText(), "Сохранить");
    assert.equal(await h.page.locator(".about-name").innerText(), "ОРВЕН");
    assert.equal(await h.page.locator(".about-description").innerText(), "Лаунчер для сервера ОРВЕН DayZ");
    assert.equal(await h.page.locator(".social-btn").getAttribute("title"), "Discord");
    assert.equal(
      await h.page.locator(".disclaimer").innerText(),
      "ОРВЕН — новый проект в игровом мире DayZ, созданный фанатами мрачной атмосферы «ванильного» DayZ на карте «Livonia».",
    );
    await h.page.locator(".social-btn").click();
    await h.until(() => h.callsOf("open_discord").length === 1, "open_discord");
    assert.deepEqual(h.callsOf("open_discord")[0].args, {});
  });
});

test("saving before the stored settings arrived is impossible; the version badge waits for its answer", async () => {
  const settings = deferred();
  const version = deferred();
  // The start-up routine reads the settings once; the view's own request is the one held back.
  let reads = 0;
  const answers = {
    get_settings: () => (++reads === 1 ? STORED : settings.promise),
    "plugin:app|version": () => version.promise,
  };
  await withSettings(answers, async (h, f) => {
    assert.ok(await f.save.isDisabled(), "disabled before get_settings answers");
    assert.equal(await h.page.locator(".version-badge").innerText(), "v1.0.0");
    await f.nickname.fill("typed early");
    await f.save.click({ force: true });
    await h.settle();
    assert.equal(h.callsOf("save_settings").length, 0);

    settings.resolve(STORED);
    await h.until(async () => (await f.nickname.inputValue()) === "Вася", "the answer replaces what was typed");
    assert.ok(await f.save.isEnabled());
    version.resolve(VERSION);
    await h.until(async () => (await h.page.locator(".version-badge").innerText()) === `v${VERSION}`, "the version");
  });
});

test("a failed load or version keeps the defaults and logs", async () => {
  const answers = { get_settings: reject("BACKEND-ERROR-load"), "plugin:app|version": reject("BACKEND-ERROR-version") };
  await withSettings(answers, async (h, f) => {
    await h.until(() => h.logged("Error loading settings:") && h.logged("Could not get version:"), "both failures");
    assert.deepEqual(await f.values(), { game_path: "", mods_path: "", steam_path: "", nickname: "" });
    assert.equal(await h.page.locator(".version-badge").innerText(), "v1.0.0");
  });
});

test("a failed read is asked again, later each time, while the view is shown; Save waits for a record", async () => {
  // The start-up routine reads first; then the view's reads fail, answer no record, and succeed.
  const replies = [() => STORED, reject("BACKEND-ERROR-load"), () => null, () => STORED];
  let n = 0;
  await withSettings({ get_settings: () => replies[Math.min(n++, 3)]() }, async (h, f) => {
    const failures = () => h.consoleLines.filter((l) => l.text.startsWith("Error loading settings:")).length;
    await h.until(() => failures() === 1, "the first failure");
    assert.ok(await f.save.isDisabled());
    await h.advance(1999);
    assert.equal(h.callsOf("get_settings").length, 2, "not asked again yet");
    await h.advance(1);
    await h.until(() => failures() === 2, "the answer without a record");
    await f.nickname.fill("typed");
    await f.save.click({ force: true });
    await h.advance(3999);
    assert.equal(h.callsOf("get_settings").length, 3, "the second wait is longer");
    assert.equal(h.callsOf("save_settings").length, 0, "nothing saved that was not read");
    await h.advance(1);
    await h.until(async () => (await f.nickname.inputValue()) === "Вася", "the stored settings");
    assert.ok(await f.save.isEnabled());
    await f.save.click();
    await h.until(() => h.callsOf("save_settings").length === 1, "save_settings");
    assert.deepEqual(h.callsOf("save_settings")[0].args, { settings: STORED });
  });
});

test("leaving the view stops asking again", async () => {
  let n = 0;
  await withSettings({ get_settings: () => (n++ === 0 ? STORED : reject("BACKEND-ERROR-load")()) }, async (h) => {
    await h.until(() => h.logged("Error loading settings:"), "the failure");
    await h.page.click(".titlebar-back");
    await h.advance(120000);
    assert.equal(h.callsOf("get_settings").length, 2);
  });
});

test("a save in flight shows Сохранение... and cannot be sent twice; a failed save keeps the view", async () => {
  const save = deferred();
  await withSettings({ get_settings: STORED, save_settings: () => save.promise }, async (h, f) => {
    await h.until(async () => f.save.isEnabled(), "the stored settings");
    await f.save.click();
    await h.until(async () => (await f.save.innerText()) === "Сохранение...", "saving");
    assert.ok(await f.save.isDisabled());
    await f.save.click({ force: true });
    await h.settle();
    assert.equal(h.callsOf("save_settings").length, 1);

    save.reject("BACKEND-ERROR-save");
    await h.until(() => h.logged("Error saving settings:"), "the failure line");
    await h.settle();
    assert.equal(await h.page.locator(".settings").count(), 1, "view stays");
    assert.equal(await f.save.innerText(), "Сохранить");
    assert.ok(await f.save.isEnabled());
    assert.ok(!(await h.page.locator("body").innerText()).includes("BACKEND-ERROR"));
  });
});

test("Обзор: a chosen folder replaces the field, cancel leaves it", async () => {
  const picks = ["D:\\Games\\DayZ", null, "D:\\Steam"];
  const answers = { get_settings: STORED, "plugin:dialog|open": () => picks.shift() };
  await withSettings(answers, async (h, f) => {
    await h.until(async () => (await f.nickname.inputValue()) === "Вася", "the stored settings");
    const browse = h.page.locator(".browse-btn");
    await browse.nth(0).click();
    await h.until(async () => (await f.game_path.inputValue()) === "D:\\Games\\DayZ", "the picked game folder");
    await browse.nth(1).click();
    await h.until(() => h.callsOf("plugin:dialog|open").length === 2, "the second dialog");
    await h.settle();
    assert.equal(await f.mods_path.inputValue(), "C:\\Mods", "cancel keeps the field");
    await browse.nth(2).click();
    await h.until(async () => (await f.steam_path.inputValue()) === "D:\\Steam", "the picked Steam folder");

    assert.deepEqual(
      h.callsOf("plugin:dialog|open").map((c) => c.args),
      ["Выберите папку с DayZ", "Выберите папку с модами", "Выберите папку Steam"].map((title) => ({
        options: { directory: true, title },
      })),
    );
    assert.equal(h.callsOf("save_settings").length, 0);
  });
});

test("detection replaces only the found folders, never the nickname, and saves nothing", async () => {
  const found = [{}, { steamPath: "E:\\Steam", gamePath: "" }, { gamePath: "E:\\DayZ", modsPath: "E:\\Mods", steamPath: "F:\\S" }];
  const answers = { get_settings: STORED, auto_detect_paths: () => found.shift() };
  await withSettings(answers, async (h, f) => {
    await h.until(async () => (await f.nickname.inputValue()) === "Вася", "the stored settings");
    const detect = h.page.locator(".auto-detect-btn");
    const expected = [
      STORED,
      { ...STORED, steam_path: "E:\\Steam" },
      { game_path: "E:\\DayZ", mods_path: "E:\\Mods", steam_path: "F:\\S", nickname: "Вася" },
    ];
    for (const [i, want] of expected.entries()) {
      await detect.click();
      await h.until(() => h.callsOf("auto_detect_paths").length === i + 1, `detection ${i + 1}`);
      await h.settle();
      assert.deepEqual(await f.values(), want, `detection ${i + 1}`);
    }
    assert.equal(h.callsOf("save_settings").length, 0);
  });
});
