// The update dialog over the shell's update facility.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, reject, deferred } from "./harness.mjs";
import { VERSION } from "../../tests/support/version.mjs";

const OFFER = {
  rid: 7,
  currentVersion: VERSION,
  version: "1.0.4",
  date: "2026-01-10T10:00:00Z",
  body: "Исправления <b>ошибок</b>",
  rawJson: { version: "1.0.4" },
};

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const withStarted = (answers, body) => s.run({ answers, started: true }, body);

/** Offers the update, presses "Обновить сейчас" and answers with the download call. */
async function startDownload(h) {
  await h.waitFor(".update-overlay");
  await h.page.getByRole("button", { name: "Обновить сейчас" }).click();
  await h.until(() => h.callsOf("plugin:updater|download_and_install").length === 1, "the download");
  return h.callsOf("plugin:updater|download_and_install")[0];
}

test("no update or a failed check shows nothing", async () => {
  for (const [name, check, line] of [
    ["none", null, null],
    ["failure", reject("Could not fetch a valid release JSON from the remote"), "No updates available or error checking:"],
  ]) {
    await withStarted({ "plugin:updater|check": check }, async (h) => {
      await h.until(() => h.callsOf("plugin:updater|check").length === 1, "the check");
      await h.settle();
      assert.deepEqual(h.callsOf("plugin:updater|check")[0].args, {}, name);
      assert.equal(await h.page.locator(".update-overlay").count(), 0, name);
      assert.equal(h.logged("Update available"), false, name);
      if (line) assert.ok(h.logged(line), name);
    });
  }
});

test("an offered update shows its version and notes as text, above the nickname dialog; Позже hides it", async () => {
  await withStarted(
    { "plugin:updater|check": OFFER, get_settings: { game_path: "G", mods_path: "M", steam_path: "", nickname: "" } },
    async (h) => {
      await h.waitFor(".update-overlay");
      assert.ok(h.logged("Update available: 1.0.4"));
      assert.equal(await h.page.locator(".update-title").innerText(), "Доступно обновление!");
      assert.equal(await h.page.locator(".update-version").innerText(), "Версия 1.0.4");
      assert.equal(await h.page.locator(".update-notes h4").innerText(), "ЧТО НОВОГО:");
      assert.equal(await h.page.locator(".update-notes p").innerText(), "Исправления <b>ошибок</b>");
      assert.equal(await h.page.locator(".update-notes b").count(), 0, "notes are text, not markup");
      assert.equal(await h.page.locator(".update-icon-img").getAttribute("alt"), "🔥");
      assert.equal(await h.page.locator(".update-icon-img").getAttribute("src"), "/fire-logo.png");

      assert.equal(await h.page.locator(".nickname-modal").count(), 1);
      const onTop = await h.page.evaluate(() => {
        const input = document.querySelector(".nickname-input").getBoundingClientRect();
        const hit = document.elementFromPoint(input.x + input.width / 2, input.y + input.height / 2);
        return !!hit.closest(".update-overlay");
      });
      assert.ok(onTop, "the update dialog covers the nickname dialog");

      await h.page.getByRole("button", { name: "Позже" }).click();
      await h.waitFor(".update-overlay", { state: "detached" });
      await h.settle();
      assert.equal(h.callsOf("plugin:updater|download_and_install").length, 0);
      assert.equal(h.callsOf("plugin:updater|check").length, 1, "one check per start");

      await h.page.locator(".nickname-btn.skip").click();
      await h.page.locator(".titlebar-settings").click();
      await h.page.locator(".titlebar-back").click();
      await h.settle();
      assert.equal(await h.page.locator(".update-overlay").count(), 0, "stays hidden for the run");
    },
  );
});

test("empty notes show no notes box", async () => {
  await withStarted({ "plugin:updater|check": { ...OFFER, body: "" } }, async (h) => {
    await h.waitFor(".update-overlay");
    assert.equal(await h.page.locator(".update-notes").count(), 0);
  });
});

test("an update this copy cannot take says why, offers only Позже and downloads nothing", async () => {
  const why = "Эту копию лаунчера обновляет то, через что она установлена (пакет, Flatpak или AppImage): обновите её там.";
  await withStarted({ "plugin:updater|check": { ...OFFER, blocked: why } }, async (h) => {
    await h.waitFor(".update-overlay");
    assert.equal(await h.page.locator(".update-version").innerText(), "Версия 1.0.4");
    assert.equal(await h.page.locator(".update-blocked").innerText(), why);
    assert.equal(await h.page.getByRole("button", { name: "Обновить сейчас" }).count(), 0);
    await h.page.getByRole("button", { name: "Позже" }).click();
    await h.waitFor(".update-overlay", { state: "detached" });
    await h.settle();
    assert.equal(h.callsOf("plugin:updater|download_and_install").length, 0);
  });
});

test("Обновить сейчас downloads with progress, then asks for the restart", async () => {
  const install = deferred();
  await withStarted(
    { "plugin:updater|check": OFFER, "plugin:updater|download_and_install": () => install.promise },
    async (h) => {
      const call = await startDownload(h);
      assert.equal(call.args.rid, 7);
      assert.match(call.args.onEvent, /^__CHANNEL__:\d+$/);
      assert.equal(await h.page.locator(".update-actions").count(), 0, "buttons give way to the bar");
      assert.equal(await h.page.locator(".update-progress-text").innerText(), "0%");

      await h.deliver(call, "onEvent", { event: "Started", data: { contentLength: 1000 } });
      for (const chunk of [250, 125]) await h.deliver(call, "onEvent", { event: "Progress", data: { chunkLength: chunk } });
      await h.settle();
      assert.equal(await h.page.locator(".update-progress-text").innerText(), "38%");
      assert.equal(await h.page.locator(".update-progress-fill").evaluate((el) => el.style.width), "38%");
      await h.deliver(call, "onEvent", { event: "Finished" });
      assert.ok(h.logged("Download started, size: 1000"));
      assert.ok(h.logged("Download finished"));
      assert.equal(h.callsOf("plugin:process|restart").length, 0, "no restart before the install answers");

      install.resolve(null);
      await h.until(() => h.callsOf("plugin:process|restart").length === 1, "the restart");
      assert.deepEqual(h.callsOf("plugin:process|restart")[0].args, {});
    },
  );
});

test("without a size the bar stays at 0 %", async () => {
  const install = deferred();
  await withStarted(
    { "plugin:updater|check": OFFER, "plugin:updater|download_and_install": () => install.promise },
    async (h) => {
      const call = await startDownload(h);
      await h.deliver(call, "onEvent", { event: "Started", data: { contentLength: null } });
      await h.deliver(call, "onEvent", { event: "Progress", data: { chunkLength: 4096 } });
      await h.settle();
      assert.ok(h.logged("Download started, size: 0"));
      assert.equal(await h.page.locator(".update-progress-text").innerText(), "0%");
      install.resolve(null);
    },
  );
});

test("a failed install shows the error text and brings the buttons back for another try", async () => {
  // Each try fails with the next of these rejections; the dialog shows the message, else the text,
  // else the JSON form, else the fixed fallback.
  const cases = [
    ["The signature was created with a different key than the one provided", "The signature was created with a different key than the one provided"],
    [{ message: "invalid updater binary format" }, "invalid updater binary format"],
    [{ code: 5 }, '{"code":5}'],
    [null, "Неизвестная ошибка"],
  ];
  let attempt = 0;
  const answers = {
    "plugin:updater|check": OFFER,
    "plugin:updater|download_and_install": (args, call) => reject(cases[attempt++][0])(args, call),
  };
  await withStarted(answers, async (h) => {
    await h.waitFor(".update-overlay");
    for (const [i, [, shown]] of cases.entries()) {
      await h.page.getByRole("button", { name: "Обновить сейчас" }).click();
      await h.until(() => h.callsOf("plugin:updater|download_and_install").length === i + 1, `try ${i + 1}`);
      await h.waitFor(".update-actions");
      assert.equal(await h.page.locator(".update-error").innerText(), `Ошибка обновления: ${shown}`);
      assert.equal(await h.page.locator(".update-actions button").count(), 2, "buttons back");
    }
    assert.ok(h.logged("Update error:"));
    assert.equal(h.callsOf("plugin:process|restart").length, 0);
  });
});
