import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, reject, deferred, TEST_DEPLOY } from "./harness.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const PACK = "3000000001";
const CF = "1559212036";
const MOD_RECORDS = [
  { workshop_id: PACK, name: "ORVEN pack v1" },
  { workshop_id: CF, name: "Community Framework" },
];

function modStatus(fields = {}) {
  return {
    installed: false,
    subscribed: false,
    downloading: false,
    needs_update: false,
    download_progress: 0,
    size_on_disk: 0,
    folder: null,
    local_version: null,
    workshop_version: null,
    version_mismatch: false,
    ...fields,
  };
}

function serverStatus(fields = {}) {
  return { online: true, players: 10, max_players: 40, ping: 25, name: "ОРВЕН", map: "livonia", time: "21:30", mods: [], ...fields };
}

// The pack installed, Community Framework missing.
const ONE_MISSING = { [PACK]: modStatus({ installed: true, subscribed: true }), [CF]: modStatus() };

/** Opens the server page from the list; `h.since()` are the calls the page made since. */
async function openDetails(answers, options = {}) {
  const h = await s.open({ answers: { query_servers: {}, ...answers }, ...options });
  await h.finishLoading();
  await h.waitFor(".server-card");
  await h.settle();
  const start = h.calls.length;
  await h.page.locator(".server-card").click();
  await h.waitFor(".server-details");
  await h.settle();
  h.since = () => h.calls.slice(start);
  h.sinceCommands = () => h.since().map((c) => c.cmd);
  h.text = async (selector) => (await h.page.locator(selector).first().textContent()).trim();
  h.texts = (selector) => h.page.locator(selector).allTextContents();
  h.errorLogged = (prefix) => h.consoleLines.some((l) => l.type === "error" && l.text.startsWith(prefix));
  return h;
}

async function withPage(answers, body, options) {
  const h = await openDetails(answers, options);
  try {
    await body(h);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
}

test("opening the page checks the mods, asks Steam, sets the presence and shows the server", () =>
  withPage(
    {
      check_mods_with_versions: ONE_MISSING,
      steam_available: true,
      query_server: serverStatus({ players: 10, max_players: 0, ping: 0 }),
    },
    async (h) => {
      const sent = h.since();
      assert.deepEqual(
        sent.slice(0, 3).map((c) => [c.cmd, c.args]),
        [
          ["check_mods_with_versions", { mods: MOD_RECORDS }],
          ["steam_available", {}],
          ["query_server", { ip: "127.0.0.1", port: 2350, queryPort: 2351 }],
        ],
      );
      assert.deepEqual(
        sent.slice(3).map((c) => [c.cmd, c.args]).sort(),
        [
          ["query_server", { ip: "127.0.0.1", port: 2350, queryPort: 2351 }],
          ["set_discord_presence", { players: 10, maxPlayers: 60 }],
        ].sort(),
      );
      // The server's own list is empty: the built-in list stays and is not asked for again.
      assert.equal(h.callsOf("check_mods_with_versions").length, 1);

      assert.equal(await h.text(".server-banner h1"), "ОРВЕН #1");
      assert.equal(await h.text(".details-state"), "🟢 Онлайн");
      assert.equal(await h.text(".details-steam"), "✓ Подключен");
      assert.deepEqual(await h.texts(".server-stats-value"), ["10/60", "Livonia", "0 ms", "21:30"]);
      assert.equal(await h.text(".mods-section .section-title"), "Моды (1/2)");
      assert.deepEqual(await h.texts(".mods-pill"), ["1 установлено", "1 отсутствует"]);
      assert.deepEqual(await h.texts(".mod-item .mod-icon"), ["✓", "✗"]);
      assert.deepEqual(await h.texts(".mod-item .mod-name"), ["ORVEN pack v1", "Community Framework"]);
      assert.equal(await h.page.locator(".mod-item").nth(0).locator(".mod-download").count(), 0);
      assert.equal(await h.page.locator(".mod-item").nth(1).locator(".mod-download").count(), 1);
      assert.equal(await h.text(".details-percent"), "50%");
      assert.equal(await h.text(".details-download"), "Скачать моды (1)");
      assert.equal(await h.text(".details-launch"), "ИГРАТЬ");
      assert.equal(await h.page.locator(".details-launch").isEnabled(), true);
      assert.equal(await h.text(".description-text"), "Первый абзац.\n\nВторой абзац.");
      assert.ok(h.logged("[Steam] Available:"));
      await h.screenshot("server-details.png");
    },
  ));

test("before the first answers the page shows its fallbacks and spinners", async () => {
  const status = deferred();
  await withPage({ check_mods_with_versions: ONE_MISSING, query_server: () => status.promise }, async (h) => {
    assert.equal(await h.text(".details-state"), "⏳");
    assert.deepEqual(await h.texts(".server-stats-value"), ["0/60", "Livonia", "999 ms", "--:--"]);
    assert.equal(await h.text(".mods-section .mods-empty"), "Загрузка...");
    assert.equal(await h.page.locator(".mods-refresh").isDisabled(), true);
    assert.equal(await h.page.locator(".details-steam").count(), 0);
    status.resolve(serverStatus({ online: false, players: 0, max_players: 60, ping: 999, time: null }));
    await h.until(async () => (await h.text(".details-state")) === "🔴 Офлайн", "the status");
    assert.equal(await h.page.locator(".mods-refresh").isEnabled(), true);
    assert.equal(await h.page.locator(".mod-item").count(), 2);
  });
});

test("the mod check falls back from command to command", async () => {
  const ids = { workshopIds: [PACK, CF] };
  const cases = [
    {
      name: "the versioned check answers",
      answers: { check_mods_with_versions: { [PACK]: modStatus({ installed: true, version_mismatch: true }), [CF]: modStatus() } },
      sent: [["check_mods_with_versions", { mods: MOD_RECORDS }]],
      icons: ["⟳", "✗"],
      badges: 1,
    },
    {
      name: "the Steam check answers after the versioned one failed",
      answers: {
        check_mods_with_versions: reject("Steam not initialized"),
        steam_check_all_mods: { [PACK]: modStatus({ installed: true }), [CF]: modStatus({ installed: true, needs_update: true }) },
      },
      sent: [
        ["check_mods_with_versions", { mods: MOD_RECORDS }],
        ["steam_check_all_mods", ids],
      ],
      icons: ["✓", "⟳"],
      badges: 1,
      logged: ["[Mods] Fallback to steam_check_all_mods:"],
    },
    {
      name: "the folder check answers after both failed, without update or download state",
      answers: {
        check_mods_with_versions: reject("x"),
        steam_check_all_mods: reject("y"),
        check_all_mods: { [PACK]: false, [CF]: true },
      },
      sent: [
        ["check_mods_with_versions", { mods: MOD_RECORDS }],
        ["steam_check_all_mods", ids],
        ["check_all_mods", ids],
      ],
      icons: ["✗", "✓"],
      badges: 0,
      logged: ["[Mods] Fallback to steam_check_all_mods:", "[Mods] Fallback to legacy check:"],
    },
    {
      name: "all three failing keeps the statuses that came before",
      answers: { check_mods_with_versions: reject("x"), steam_check_all_mods: reject("y"), check_all_mods: reject("z") },
      sent: [
        ["check_mods_with_versions", { mods: MOD_RECORDS }],
        ["steam_check_all_mods", ids],
        ["check_all_mods", ids],
      ],
      icons: ["✗", "✓"],
      badges: 0,
      error: "Check mods error:",
    },
  ];
  const CHECKS = ["check_mods_with_versions", "steam_check_all_mods", "check_all_mods"];
  // One page goes through the cases, "↻" starting each anew; the last keeps the statuses before it.
  let current = 0;
  const answer = (cmd) => (args) => {
    const given = cases[current].answers[cmd];
    return typeof given === "function" ? given(args) : given;
  };
  const answers = {
    check_mods_with_versions: answer("check_mods_with_versions"),
    steam_check_all_mods: answer("steam_check_all_mods"),
    check_all_mods: answer("check_all_mods"),
  };
  await withPage(answers, async (h) => {
    let start = 0;
    for (; current < cases.length; current++) {
      const c = cases[current];
      if (current > 0) {
        start = h.calls.length;
        await h.page.locator(".mods-refresh").click();
        await h.until(() => h.page.locator(".mods-refresh").isEnabled(), "the reload");
        await h.settle();
      }
      const checks = h.calls.slice(start).filter((call) => CHECKS.includes(call.cmd));
      assert.deepEqual(checks.map((call) => [call.cmd, call.args]), c.sent, c.name);
      assert.deepEqual(await h.texts(".mod-item .mod-icon"), c.icons, c.name);
      assert.equal(await h.page.locator(".mod-badge").count(), c.badges, c.name);
      for (const line of c.logged ?? []) assert.ok(h.logged(line), line);
      assert.equal(h.errorLogged("Check mods error:"), c.error !== undefined, c.name);
    }
  });
});

test("the server's own mod list replaces the built-in one, for the checks and the launch", () =>
  withPage(
    {
      check_mods_with_versions: (args) => Object.fromEntries(args.mods.map((m) => [m.workshop_id, modStatus({ installed: true })])),
      query_server: serverStatus({ mods: [{ workshop_id: "777", name: "Серверный мод" }] }),
      launch_game: true,
    },
    async (h) => {
      await h.until(() => h.callsOf("check_mods_with_versions").length === 2, "the second check");
      await h.settle();
      assert.deepEqual(h.callsOf("check_mods_with_versions")[1].args, { mods: [{ workshop_id: "777", name: "Серверный мод" }] });
      assert.deepEqual(await h.texts(".mod-item .mod-name"), ["Серверный мод"]);
      assert.equal(await h.text(".mods-section .section-title"), "Моды (1/1)");
      assert.equal(await h.page.locator(".details-download").count(), 0);
      await h.page.locator(".details-launch").click();
      await h.until(() => h.callsOf("launch_game").length === 1, "the launch");
      assert.deepEqual(h.callsOf("launch_game")[0].args.mods, [{ workshop_id: "777", name: "Серверный мод" }]);
    },
  ));

test("the Steam download road subscribes and downloads the missing mods and polls until none downloads", async () => {
  let phase = "missing";
  const statuses = {
    missing: ONE_MISSING,
    downloading: { ...ONE_MISSING, [CF]: modStatus({ subscribed: true, downloading: true, download_progress: 42.4 }) },
    done: { [PACK]: modStatus({ installed: true }), [CF]: modStatus({ installed: true }) },
  };
  await withPage(
    {
      check_mods_with_versions: () => statuses[phase],
      steam_available: true,
      steam_subscribe_all: 1,
      steam_download_all: 1,
      steam_run_callbacks: reject("dropped"),
    },
    async (h) => {
      const start = h.calls.length;
      const after = () => h.calls.slice(start).map((c) => [c.cmd, c.args]);
      await h.page.locator(".details-download").click();
      await h.settle();
      assert.deepEqual(after(), [
        ["steam_subscribe_all", { workshopIds: [CF] }],
        ["steam_download_all", { workshopIds: [CF] }],
      ]);
      assert.ok(h.logged("[Steam] Started downloading 1 mods"));
      assert.equal(await h.text(".details-download"), "Загрузка...");
      assert.equal(await h.page.locator(".details-download").isDisabled(), true);

      phase = "downloading";
      await h.advance(1999);
      assert.equal(after().length, 2);
      await h.advance(1);
      assert.deepEqual(after().slice(2), [
        ["steam_run_callbacks", {}],
        ["check_mods_with_versions", { mods: MOD_RECORDS }],
      ]);
      assert.equal(await h.text(".mod-item:nth-child(2) .mod-icon"), "⏳");
      assert.equal(await h.text(".mod-item:nth-child(2) .mod-progress"), "42%");
      assert.equal(await h.page.locator(".mod-item:nth-child(2) .mod-download").count(), 0);
      assert.ok((await h.page.locator(".details-bar-fill").getAttribute("class")).includes("downloading"));

      phase = "done";
      await h.advance(2000);
      assert.equal(h.callsOf("steam_run_callbacks").length, 2);
      assert.equal(await h.page.locator(".details-download").count(), 0);
      assert.equal(await h.text(".details-percent"), "100%");
      assert.ok((await h.page.locator(".details-bar-fill").getAttribute("class")).includes("ready"));

      await h.advance(10000);
      assert.equal(h.callsOf("steam_run_callbacks").length, 2);
      // A failed callback pump is dropped without a console line.
      assert.ok(!h.consoleLines.some((l) => l.text.includes("dropped")));
    },
  );
});

test("a Steam-road failure stops the road and gives the button back", () =>
  withPage(
    { check_mods_with_versions: ONE_MISSING, steam_available: true, steam_subscribe_all: reject("Steam not initialized") },
    async (h) => {
      await h.page.locator(".details-download").click();
      await h.settle();
      assert.ok(h.errorLogged("Download mods error:"));
      assert.equal(h.callsOf("steam_download_all").length, 0);
      assert.equal(await h.text(".details-download"), "Скачать моды (1)");
      await h.advance(6000);
      assert.equal(h.callsOf("steam_run_callbacks").length, 0);
    },
  ));

test("without Steam the downloads open one subscribe link per missing mod, 500 ms apart", () =>
  withPage(
    { check_mods_with_versions: { [PACK]: modStatus(), [CF]: modStatus() }, steam_available: false, subscribe_mod: true },
    async (h) => {
      assert.equal(await h.page.locator(".details-steam").count(), 0);
      await h.page.locator(".details-download").click();
      await h.settle();
      assert.deepEqual(h.callsOf("subscribe_mod").map((c) => c.args), [{ workshopId: PACK }]);
      assert.equal(await h.text(".details-download"), "Загрузка...");
      await h.advance(499);
      assert.equal(h.callsOf("subscribe_mod").length, 1);
      await h.advance(1);
      assert.deepEqual(h.callsOf("subscribe_mod").map((c) => c.args), [{ workshopId: PACK }, { workshopId: CF }]);
      assert.equal(await h.text(".details-download"), "Загрузка...");
      await h.advance(500);
      assert.equal(await h.text(".details-download"), "Скачать моды (2)");
      assert.equal(await h.page.locator(".details-download").isEnabled(), true);
      await h.advance(6000);
      assert.equal(h.callsOf("subscribe_mod").length, 2);
      assert.equal(h.callsOf("steam_run_callbacks").length, 0);
      assert.equal(h.callsOf("steam_subscribe_all").length, 0);

      // The row's ⬇ without Steam opens the subscribe link too.
      await h.page.locator(".mod-item").nth(1).locator(".mod-download").click();
      await h.settle();
      assert.deepEqual(h.callsOf("subscribe_mod").at(-1).args, { workshopId: CF });
      assert.equal(h.callsOf("steam_subscribe").length, 0);
    },
  ));

test("launch: one launch_game; ЗАПУСК... until the game is first seen, however late; only a false after a true ends the game and clears the presence", async () => {
  const deploy = {
    ...TEST_DEPLOY,
    BUILTIN_SERVERS: [{ ...TEST_DEPLOY.BUILTIN_SERVERS[0], mods: [...MOD_RECORDS, { workshop_id: "555" }] }],
  };
  let running = false;
  await withPage(
    {
      check_mods_with_versions: ONE_MISSING,
      launch_game: true,
      is_game_running: () => running,
    },
    async (h) => {
      const launch = h.page.locator(".details-launch");
      // Two presses before the page can redraw.
      await h.page.evaluate(() => {
        const button = document.querySelector(".details-launch");
        button.click();
        button.click();
      });
      await h.settle();
      assert.equal(h.callsOf("launch_game").length, 1);
      assert.deepEqual(h.callsOf("launch_game")[0].args, {
        serverIp: "127.0.0.1",
        serverPort: 2350,
        mods: [...MOD_RECORDS, { workshop_id: "555", name: "Mod" }],
      });
      assert.ok(h.logged("Launch SUCCESS:"));
      assert.equal(await h.text(".details-launch"), "ЗАПУСК...");
      assert.equal(await launch.isDisabled(), true);
      const clearsBefore = h.callsOf("clear_discord_presence").length;

      // Steam takes its time: "not running" is "not yet" until the game was seen.
      await h.advance(2999);
      assert.equal(h.callsOf("is_game_running").length, 0);
      for (let i = 1; i <= 10; i++) {
        await h.advance(i === 1 ? 1 : 3000);
        assert.equal(h.callsOf("is_game_running").length, i);
        assert.equal(await h.text(".details-launch"), "ЗАПУСК...");
      }
      assert.equal(h.callsOf("clear_discord_presence").length, clearsBefore, "the presence stays");
      await h.page.evaluate(() => document.querySelector(".details-launch").click());
      await h.settle();
      assert.equal(h.callsOf("launch_game").length, 1, "a press while pending asks Steam nothing");

      running = true;
      await h.advance(3000);
      assert.equal(await h.text(".details-launch"), "🎮 В ИГРЕ");
      assert.equal(await launch.isDisabled(), true);
      assert.equal(await h.page.locator(".details-download").count(), 0);
      await h.advance(3000);
      assert.equal(await h.text(".details-launch"), "🎮 В ИГРЕ");

      running = false;
      await h.advance(3000);
      assert.equal(h.callsOf("is_game_running").length, 13);
      assert.ok(h.logged("[Game] DayZ closed, resetting state"));
      assert.equal(await h.text(".details-launch"), "ИГРАТЬ");
      assert.equal(await launch.isEnabled(), true);
      assert.equal(h.callsOf("clear_discord_presence").length, clearsBefore + 1);
      assert.equal(await h.text(".details-download"), "Скачать моды (2)");

      await h.advance(9000);
      assert.equal(h.callsOf("is_game_running").length, 13);
      assert.equal(h.callsOf("set_discord_presence").length, 2);
    },
    { deploy },
  );
});

test("a game never seen within five minutes gives the button back and leaves the presence", () =>
  withPage({ check_mods_with_versions: ONE_MISSING, launch_game: true, is_game_running: false }, async (h) => {
    await h.page.locator(".details-launch").click();
    await h.settle();
    const clears = h.callsOf("clear_discord_presence").length;
    await h.advance(5 * 60 * 1000 - 3000);
    assert.equal(await h.text(".details-launch"), "ЗАПУСК...");
    await h.advance(3000);
    assert.equal(await h.text(".details-launch"), "ИГРАТЬ");
    assert.ok(h.logged("[Game] DayZ did not appear, resetting state"));
    assert.equal(h.callsOf("clear_discord_presence").length, clears);
    const checks = h.callsOf("is_game_running").length;
    await h.advance(9000);
    assert.equal(h.callsOf("is_game_running").length, checks);
  }));

test("a failed launch gives the button back; failed game checks keep the launch pending", async () => {
  let launches = 0;
  await withPage(
    {
      check_mods_with_versions: ONE_MISSING,
      launch_game: () => {
        if (launches++ === 0) throw new Error("Путь к игре не найден: C:\\DayZ");
        return true;
      },
      is_game_running: reject("tasklist failed"),
    },
    async (h) => {
      await h.page.locator(".details-launch").click();
      await h.settle();
      assert.ok(h.errorLogged("Launch ERROR:"));
      assert.equal(await h.text(".details-launch"), "ИГРАТЬ");
      assert.ok(!(await h.page.locator(".server-details").textContent()).includes("Путь к игре"));
      assert.equal(await h.page.locator(".details-launch-note").count(), 0);
      await h.advance(3000);
      await h.advance(3000);
      assert.equal(h.callsOf("is_game_running").length, 0);

      await h.page.locator(".details-launch").click();
      await h.settle();
      await h.advance(3000);
      await h.advance(3000);
      await h.advance(3000);
      assert.equal(h.callsOf("launch_game").length, 2);
      assert.equal(h.callsOf("is_game_running").length, 3);
      assert.ok(h.logged("[Game] Check failed:"));
      assert.equal(await h.text(".details-launch"), "ЗАПУСК...");
    },
  );
});

test("a refusal for the player: the note shows its text without the code, a text alone is no note; the next press clears it", async () => {
  const nickname =
    "Ник «Иван Петров» содержит пробел, а Steam на Linux разбивает параметры запуска по пробелам: " +
    "игра получила бы другое имя. Измените ник в настройках, например на «Иван_Петров».";
  const mods =
    "Игра не запущена: моды сервера не удалось подключить, а без них сервер не пустит.\n" +
    "Папка игры: /home/player/.steam/steam/steamapps/common/DayZ\n" +
    "• «Серверный мод» (777): имя «@ll» в папке игры уже занято файлом или папкой, которые создал не лаунчер\n" +
    "• «Карта» (1559212036): в папку игры нельзя записывать (Permission denied)\n" +
    "Что сделать: переименуйте или уберите из папки игры «@ll» (лаунчер поставит на их место ссылки на моды); " +
    "разрешите запись в папку игры, затем нажмите «ИГРАТЬ» снова.";
  const cases = [
    { what: "the nickname", error: "[refused:nickname] " + nickname, note: nickname, shot: "server-details-nickname-refused.png" },
    { what: "mods not linked", error: "[refused:mods] " + mods, note: mods, shot: "server-details-mods-refused.png" },
    // A code this page does not know yet is still the player's to read.
    { what: "a code of a later back end", error: "[refused:game-folder] Папка игры занята.", note: "Папка игры занята." },
    // The wording alone is no refusal: the page keys on the code.
    { what: "the nickname's words without the code", error: nickname, note: null },
    { what: "a code not at the start", error: "Ошибка запуска: [refused:mods] x", note: null },
  ];
  for (const c of cases) {
    let refuse = true;
    await withPage(
      {
        check_mods_with_versions: ONE_MISSING,
        launch_game: () => {
          if (refuse) throw new Error(c.error);
          return true;
        },
        is_game_running: false,
      },
      async (h) => {
        await h.page.locator(".details-launch").click();
        await h.settle();
        assert.equal(await h.text(".details-launch"), "ИГРАТЬ", c.what);
        if (c.note === null) {
          assert.equal(await h.page.locator(".details-launch-note").count(), 0, c.what);
          return;
        }
        // innerText keeps the note's lines as the player sees them.
        assert.equal(await h.page.locator(".details-launch-note").innerText(), c.note, c.what);
        assert.equal(await h.page.locator(".details-launch-note").getAttribute("role"), "alert");
        if (c.shot) await h.screenshot(c.shot);

        refuse = false;
        await h.page.locator(".details-launch").click();
        await h.settle();
        assert.equal(await h.page.locator(".details-launch-note").count(), 0, c.what);
        assert.equal(await h.text(".details-launch"), "ЗАПУСК...", c.what);
      },
    );
  }
});

test("leaving the page stops the watch and the poll and clears the presence; coming back starts afresh", () =>
  withPage(
    {
      check_mods_with_versions: { ...ONE_MISSING, [CF]: modStatus({ downloading: true, download_progress: 5 }) },
      steam_available: true,
      steam_subscribe_all: 1,
      steam_download_all: 1,
      launch_game: true,
      is_game_running: true,
    },
    async (h) => {
      await h.page.locator(".details-download").click();
      await h.page.locator(".details-launch").click();
      await h.settle();
      await h.advance(3000);
      await h.advance(3000);
      assert.equal(await h.text(".details-launch"), "🎮 В ИГРЕ");
      assert.equal(h.callsOf("is_game_running").length, 2);
      assert.equal(h.callsOf("steam_run_callbacks").length, 3);

      const clears = h.callsOf("clear_discord_presence").length;
      await h.page.locator(".titlebar-back").click();
      await h.waitFor(".server-list");
      await h.settle();
      assert.equal(h.callsOf("clear_discord_presence").length, clears + 1);
      await h.advance(12000);
      assert.equal(h.callsOf("is_game_running").length, 2);
      assert.equal(h.callsOf("steam_run_callbacks").length, 3);

      await h.waitFor(".server-card");
      await h.page.locator(".server-card").click();
      await h.waitFor(".server-details");
      await h.settle();
      assert.equal(await h.text(".details-launch"), "ИГРАТЬ");
      assert.equal(await h.page.locator(".details-launch").isEnabled(), true);
    },
  ));

test("the row menus and the row download with Steam send their commands", async () => {
  let deletions = 0;
  const answers = {
    check_mods_with_versions: ONE_MISSING,
    steam_available: true,
    steam_subscribe: true,
    steam_download_mod: true,
    open_workshop: true,
    open_mod_folder: reject("Папка мода не найдена: x"),
    repair_mod: true,
    delete_mod_folder: () => {
      if (deletions++ === 0) throw new Error("Путь к модам не настроен");
      return true;
    },
    subscribe_mod: true,
  };
  const row = (h, i) => h.page.locator(".mod-item").nth(i);
  const menu = (h, i) => row(h, i).locator(".mod-menu button");
  const choose = async (h, i, text) => {
    await row(h, i).locator(".mod-menu-button").click();
    await menu(h, i).filter({ hasText: text }).click();
    await h.settle();
    assert.equal(await h.page.locator(".mod-menu").count(), 0, text + " closes the menu");
  };

  await withPage(answers, async (h) => {
    const checks = () => h.callsOf("check_mods_with_versions").length;

    // One menu at a time, with the actions that fit the mod.
    await row(h, 0).locator(".mod-menu-button").click();
    assert.deepEqual(await menu(h, 0).allTextContents(), ["🔗 Workshop", "📁 Папка", "🔄 Проверить", "🗑️ Удалить"]);
    assert.equal(await row(h, 0).locator(".mod-menu-button").textContent(), "✕");
    await row(h, 1).locator(".mod-menu-button").click();
    assert.equal(await row(h, 0).locator(".mod-menu").count(), 0);
    assert.deepEqual(await menu(h, 1).allTextContents(), ["🔗 Workshop", "🔄 Проверить"]);
    await row(h, 1).locator(".mod-menu-button").click();
    assert.equal(await h.page.locator(".mod-menu").count(), 0);

    await choose(h, 0, "Workshop");
    assert.deepEqual(h.callsOf("open_workshop").map((c) => c.args), [{ workshopId: PACK }]);

    await choose(h, 0, "Папка");
    assert.deepEqual(h.callsOf("open_mod_folder").map((c) => c.args), [{ workshopId: PACK }]);
    assert.ok(h.errorLogged("Open folder error:"));

    await choose(h, 0, "Проверить");
    assert.deepEqual(h.callsOf("repair_mod").map((c) => c.args), [{ workshopId: PACK }]);
    const beforeRepair = checks();
    await h.advance(2999);
    assert.equal(checks(), beforeRepair);
    await h.advance(1);
    assert.equal(checks(), beforeRepair + 1);

    // A failed deletion opens no subscribe link and checks nothing later.
    await choose(h, 0, "Удалить");
    assert.ok(h.errorLogged("Delete and redownload error:"));
    assert.equal(h.callsOf("subscribe_mod").length, 0);
    await h.advance(5000);
    assert.equal(checks(), beforeRepair + 1);

    await choose(h, 0, "Удалить");
    assert.deepEqual(h.calls.slice(-2).map((c) => [c.cmd, c.args]), [
      ["delete_mod_folder", { workshopId: PACK }],
      ["subscribe_mod", { workshopId: PACK }],
    ]);
    const beforeDelete = checks();
    await h.advance(1999);
    assert.equal(checks(), beforeDelete);
    await h.advance(1);
    assert.equal(checks(), beforeDelete + 1);

    // ⬇ with Steam: subscribe, download with high priority, then the poll; it sets no downloading.
    const start = h.calls.length;
    await row(h, 1).locator(".mod-download").click();
    await h.settle();
    assert.deepEqual(h.calls.slice(start).map((c) => [c.cmd, c.args]), [
      ["steam_subscribe", { workshopId: CF }],
      ["steam_download_mod", { workshopId: CF, highPriority: true }],
    ]);
    assert.equal(await h.text(".details-download"), "Скачать моды (1)");
    await h.advance(2000);
    assert.equal(h.callsOf("steam_run_callbacks").length, 1);
    // Nothing downloads: the first tick ended the poll.
    await h.advance(6000);
    assert.equal(h.callsOf("steam_run_callbacks").length, 1);
  });
});

test("the presence asks the game port plus 1 when the entry has no query port", async () => {
  const entry = { ...TEST_DEPLOY.BUILTIN_SERVERS[0] };
  delete entry.queryPort;
  await withPage(
    {
      check_mods_with_versions: ONE_MISSING,
      query_server: (args) => {
        if (args.queryPort === undefined) throw new Error("missing field `queryPort`");
        return serverStatus({ players: 3, max_players: 25 });
      },
    },
    async (h) => {
      await h.until(() => h.callsOf("set_discord_presence").length === 2, "the presence");
      await h.settle();
      const queries = h.callsOf("query_server").map((c) => c.args);
      assert.deepEqual(queries.sort((a, b) => Object.keys(a).length - Object.keys(b).length), [
        { ip: "127.0.0.1", port: 2350 },
        { ip: "127.0.0.1", port: 2350, queryPort: 2351 },
      ]);
      assert.deepEqual(h.callsOf("set_discord_presence").at(-1).args, { players: 3, maxPlayers: 25 });
      assert.ok(h.errorLogged("Query server error:"));
      assert.deepEqual(await h.texts(".mod-item .mod-name"), ["ORVEN pack v1", "Community Framework"]);
    },
    { deploy: { ...TEST_DEPLOY, BUILTIN_SERVERS: [entry] } },
  );
});

test("a mod name from the server is shown as text, never as markup", async () => {
  const name = '<img src=x onerror="window.__hacked=1">';
  await withPage(
    {
      check_mods_with_versions: { 1: modStatus() },
      query_server: serverStatus({ time: "<b>1</b>", mods: [{ workshop_id: "1", name }] }),
    },
    async (h) => {
      await h.until(async () => (await h.texts(".mod-item .mod-name"))[0] === name, "the server's mod");
      assert.equal(await h.page.locator(".server-details img, .server-details b").count(), 0);
      assert.equal(await h.text(".stat-time"), "<b>1</b>");
      assert.equal(await h.page.evaluate(() => window.__hacked), undefined);
    },
  );
});

test("the ready figures: 1 of 3 gives 33 %, 2 of 3 gives 67 %, no mods at all 100 % and green", async () => {
  const three = [...MOD_RECORDS, { workshop_id: "42", name: "Третий" }];
  let installed = 1;
  const answers = {
    check_mods_with_versions: (args) =>
      Object.fromEntries(args.mods.map((m, i) => [m.workshop_id, modStatus({ installed: i < installed })])),
  };
  await withPage(
    answers,
    async (h) => {
      assert.equal(await h.text(".details-percent"), "33%");
      assert.equal(await h.text(".details-download"), "Скачать моды (2)");
      assert.ok((await h.page.locator(".details-bar-fill").getAttribute("class")).includes("missing"));
      installed = 2;
      await h.page.locator(".mods-refresh").click();
      await h.until(async () => (await h.text(".details-percent")) === "67%", "the new figures");
      assert.equal(await h.text(".mods-section .section-title"), "Моды (2/3)");
      // Missing mods do not keep the player from starting the game.
      assert.equal(await h.page.locator(".details-launch").isEnabled(), true);
    },
    { deploy: { ...TEST_DEPLOY, BUILTIN_SERVERS: [{ ...TEST_DEPLOY.BUILTIN_SERVERS[0], mods: three }] } },
  );
  await withPage(
    answers,
    async (h) => {
      assert.equal(await h.text(".mods-section .mods-empty"), "Моды не найдены");
      assert.equal(await h.text(".details-percent"), "100%");
      assert.ok((await h.page.locator(".details-bar-fill").getAttribute("class")).includes("ready"));
      assert.equal(await h.page.locator(".details-download").count(), 0);
      assert.equal(h.callsOf("check_mods_with_versions").length, 0);
    },
    { deploy: { ...TEST_DEPLOY, BUILTIN_SERVERS: [{ ...TEST_DEPLOY.BUILTIN_SERVERS[0], mods: [] }] } },
  );
});
