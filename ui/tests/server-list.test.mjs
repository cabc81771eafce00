import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suite, reject, TEST_DEPLOY } from "./harness.mjs";

let s;
before(async () => (s = await suite()));
after(() => s?.close());

const KEY = "127.0.0.1:2350";

async function cardText(h, selector) {
  return (await h.page.locator(`.server-card ${selector}`).first().textContent()).trim();
}

async function cardFigures(h) {
  return {
    state: await cardText(h, ".server-card-state"),
    time: await cardText(h, ".server-card-time"),
    players: await cardText(h, ".server-card-players"),
    ping: await cardText(h, ".server-card-ping"),
  };
}

const onlineTotal = async (h) => (await h.page.locator(".online-count").textContent()).trim();

// Opens the page with `query_servers` answering `answer`, and waits for the first answer to show.
async function openList(answer, options = {}) {
  const h = await s.open({ answers: { query_servers: answer }, ...options });
  await h.finishLoading();
  await h.waitFor(".server-card");
  await h.settle();
  return h;
}

test("a server card shows the status it is given, with the fallbacks for missing figures", async () => {
  const cases = [
    {
      name: "an empty answer gives the fallback status",
      answer: {},
      card: { state: "ОФЛАЙН", time: "🕐 --:--", players: "0/60", ping: "999 ms" },
      total: "0",
    },
    {
      name: "online with players, a maximum and a time",
      answer: { [KEY]: { online: true, players: 12, max_players: 100, ping: 45, name: "x", map: "y", time: "14:05", mods: [] } },
      card: { state: "ОНЛАЙН", time: "🕐 14:05", players: "12/100", ping: "45 ms" },
      total: "12",
      screenshot: "server-list.png",
    },
    {
      name: "online with 0 players, a maximum of 0, a ping of 0 and no time",
      answer: { [KEY]: { online: true, players: 0, max_players: 0, ping: 0, name: "", map: "", time: null, mods: [] } },
      card: { state: "ОНЛАЙН", time: "🕐 --:--", players: "0/60", ping: "0 ms" },
      total: "0",
    },
    {
      name: "offline but still carrying players: shown, not counted",
      answer: { [KEY]: { online: false, players: 7, max_players: 50, ping: 999, name: "", map: "", time: "", mods: [] } },
      card: { state: "ОФЛАЙН", time: "🕐 --:--", players: "7/50", ping: "999 ms" },
      total: "0",
    },
  ];
  // One page goes through the cases, one refresh each.
  let current = 0;
  const h = await openList(() => cases[current].answer);
  try {
    for (; current < cases.length; ) {
      const c = cases[current];
      assert.deepEqual(await cardFigures(h), c.card, c.name);
      assert.equal(await onlineTotal(h), c.total, c.name);
      assert.equal(await cardText(h, ".server-card-map"), "Livonia");
      assert.equal(await cardText(h, ".server-card-address"), "127.0.0.1:2350");
      if (c.screenshot) await h.screenshot(c.screenshot);
      if (++current < cases.length) await h.advance(30000);
    }
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test("a failed first query shows the server offline with 0 of 60, 999 and --:--", async () => {
  const h = await openList(reject("Query failed"));
  try {
    assert.deepEqual(await cardFigures(h), { state: "ОФЛАЙН", time: "🕐 --:--", players: "0/60", ping: "999 ms" });
    assert.equal(await onlineTotal(h), "0");
    assert.ok(h.consoleLines.some((l) => l.type === "error" && l.text.startsWith("Error fetching server status:")));
  } finally {
    await h.close();
  }
});

test("the query lists every built-in server and its answer is matched by address and game port", async () => {
  const second = { ...TEST_DEPLOY.BUILTIN_SERVERS[0], id: 2, name: "ОРВЕН #2" };
  const third = { ...TEST_DEPLOY.BUILTIN_SERVERS[0], id: 3, name: "Другой", port: 2400, queryPort: 2401 };
  const deploy = { ...TEST_DEPLOY, BUILTIN_SERVERS: [TEST_DEPLOY.BUILTIN_SERVERS[0], second, third] };
  const status = { online: true, players: 5, max_players: 60, ping: 30, name: "", map: "", time: "09:00", mods: [] };
  const h = await openList({ [KEY]: status }, { deploy });
  try {
    assert.deepEqual(h.callsOf("query_servers")[0].args, {
      servers: [
        { ip: "127.0.0.1", port: 2350, queryPort: 2351 },
        { ip: "127.0.0.1", port: 2350, queryPort: 2351 },
        { ip: "127.0.0.1", port: 2400, queryPort: 2401 },
      ],
    });
    const players = await h.page.locator(".server-card .server-card-players").allTextContents();
    assert.deepEqual(players, ["5/60", "5/60", "0/60"]);
    // Both entries with the same address count: the total adds up statuses, one per entry.
    assert.equal(await onlineTotal(h), "10");
  } finally {
    await h.close();
  }
});

test("the list asks again every 30 s while shown, not while away, and starts afresh on return", async () => {
  let players = 3;
  const h = await openList(() => ({
    [KEY]: { online: true, players: players++, max_players: 60, ping: 20, name: "", map: "", time: "10:00", mods: [] },
  }));
  try {
    assert.equal(h.callsOf("query_servers").length, 1);
    assert.equal(await onlineTotal(h), "3");
    await h.advance(29999);
    assert.equal(h.callsOf("query_servers").length, 1);
    await h.advance(1);
    assert.equal(h.callsOf("query_servers").length, 2);
    assert.equal(await cardText(h, ".server-card-players"), "4/60");
    assert.equal(await onlineTotal(h), "4");

    await h.page.locator(".server-card").click();
    await h.waitFor(".server-details");
    await h.advance(90000);
    assert.equal(h.callsOf("query_servers").length, 2);

    await h.page.locator(".titlebar-back").click();
    await h.waitFor(".server-list");
    assert.equal(h.callsOf("query_servers").length, 3);
    await h.waitFor(".server-card");
    assert.equal(await onlineTotal(h), "5");
  } finally {
    await h.close();
  }
});

test("coming back shows the spinner and a total of 0 until the first answer", async () => {
  let release;
  let calls = 0;
  const status = { online: true, players: 8, max_players: 60, ping: 20, name: "", map: "", time: "10:00", mods: [] };
  const h = await openList(() => {
    calls++;
    if (calls === 1) return { [KEY]: status };
    return new Promise((ok) => (release = () => ok({ [KEY]: status })));
  });
  try {
    assert.equal(await onlineTotal(h), "8");
    await h.page.locator(".titlebar-settings").click();
    await h.page.locator(".titlebar-back").click();
    await h.waitFor(".server-list-loading");
    assert.equal((await h.page.locator(".server-list-loading").textContent()).trim(), "Загрузка серверов...");
    assert.equal(await onlineTotal(h), "0");
    assert.equal(await h.page.locator(".info-card-item").count(), 0);
    await h.until(() => release !== undefined, "the second query");
    release();
    await h.waitFor(".server-card");
    await h.settle();
    assert.equal(await onlineTotal(h), "8");
  } finally {
    await h.close();
  }
});

test("a failed refresh keeps the last statuses and logs the failure", async () => {
  let n = 0;
  const h = await openList(() => {
    if (n++ === 0) return { [KEY]: { online: true, players: 4, max_players: 30, ping: 11, name: "", map: "", time: "08:00", mods: [] } };
    throw new Error("timed out");
  });
  try {
    await h.advance(30000);
    assert.equal(h.callsOf("query_servers").length, 2);
    assert.ok(h.consoleLines.some((l) => l.type === "error" && l.text.startsWith("Error fetching server status:")));
    assert.deepEqual(await cardFigures(h), { state: "ОНЛАЙН", time: "🕐 08:00", players: "4/30", ping: "11 ms" });
  } finally {
    await h.close();
  }
});

test("the social buttons, the shop button and the four info cards", async () => {
  const h = await openList({});
  try {
    const titles = await h.page.locator(".info-card-item .info-card-title").allTextContents();
    assert.deepEqual(titles, ["Наши правила", "Контент и особенности", "Ивенты", "Наша стройка"]);
    await h.page.locator('.social-buttons [title="ВКонтакте"]').click();
    await h.page.locator('.social-buttons [title="Discord"]').click();
    for (const item of await h.page.locator(".info-card-item").all()) await item.click();
    await h.settle();
    assert.deepEqual(
      h.callsOf("open_url").map((c) => c.args),
      [
        { url: "https://community.example/orven" },
        { url: "https://discord.example/invite" },
        ...[0, 1, 2, 3].map((i) => ({ url: `https://community.example/article/${i}` })),
      ],
    );
    await h.page.locator('.social-buttons [title="Магазин"]').click();
    await h.waitFor(".server-list", { state: "detached" });
    assert.deepEqual(h.outsideRequests, []);
  } finally {
    await h.close();
  }
});

test("the social and shop bar shows whole without scrolling at the window's own sizes", async () => {
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1024, height: 700 },
    { width: 1280, height: 768 },
    { width: 1920, height: 1080 },
  ]) {
    const size = `${viewport.width}x${viewport.height}`;
    const h = await openList({ [KEY]: { online: true, players: 3, max_players: 60, ping: 20, name: "", map: "", time: "10:00", mods: [] } }, { viewport });
    try {
      await h.page.mouse.move(1, viewport.height - 1);
      await h.advance(400);
      await h.screenshot(`server-list-${size}.png`);
      const seen = () =>
        h.page.evaluate(() => {
          const bar = document.querySelector(".social-buttons").getBoundingClientRect();
          const card = document.querySelector(".server-card").getBoundingClientRect();
          const content = document.querySelector(".app-content").getBoundingClientRect();
          // Each button answers a press at its centre: nothing lies over it.
          const pressable = Array.from(document.querySelectorAll(".social-button")).every((b) => {
            const r = b.getBoundingClientRect();
            return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest(".social-button") === b;
          });
          return { top: bar.top, bottom: bar.bottom, cardBottom: card.bottom, contentBottom: content.bottom, pressable };
        });
      const at = await seen();
      assert.ok(at.bottom <= at.contentBottom && at.top >= at.cardBottom, `${size}: ${JSON.stringify(at)}`);
      assert.ok(at.pressable, size);
      // Scrolled to the end it is where it always was: at the foot of the list's column.
      await h.page.evaluate(() => document.querySelector(".app-content").scrollTo(0, 1e6));
      const end = await seen();
      assert.ok(end.pressable && end.bottom <= end.contentBottom, `${size} scrolled: ${JSON.stringify(end)}`);
      const left = await h.page.evaluate(() => document.querySelector(".server-list-left").getBoundingClientRect().bottom);
      assert.equal(Math.round(end.bottom), Math.round(left), `${size}: at the column's foot`);
    } finally {
      await h.close();
    }
  }
});

test("names from outside are shown as text", async () => {
  const name = '<img src=x onerror="window.__hacked=1">';
  const deploy = { ...TEST_DEPLOY, BUILTIN_SERVERS: [{ ...TEST_DEPLOY.BUILTIN_SERVERS[0], name, map: "<b>Livonia</b>" }] };
  const h = await openList({ [KEY]: { online: true, players: 1, max_players: 60, ping: 5, name: "", map: "", time: "<i>12:00</i>", mods: [] } }, { deploy });
  try {
    assert.equal(await cardText(h, ".server-card-title"), name);
    assert.equal(await cardText(h, ".server-card-map"), "<b>Livonia</b>");
    assert.equal(await cardText(h, ".server-card-time"), "🕐 <i>12:00</i>");
    assert.equal(await h.page.locator(".server-card img, .server-card b, .server-card i").count(), 0);
    assert.equal(await h.page.evaluate(() => window.__hacked), undefined);
  } finally {
    await h.close();
  }
});

test("refreshes do not wait for one another: the answer that arrives last wins", async () => {
  const pending = [];
  const status = (players) => ({ [KEY]: { online: true, players, max_players: 60, ping: 9, name: "", map: "", time: "07:00", mods: [] } });
  let queries = 0;
  // The first query is answered at once, the next two only when the test says so.
  const h = await openList(() => (queries++ === 0 ? status(1) : new Promise((ok) => pending.push(ok))));
  try {
    await h.advance(30000);
    await h.advance(30000);
    assert.equal(h.callsOf("query_servers").length, 3);
    assert.equal(pending.length, 2);
    pending[1](status(20));
    await h.until(async () => (await onlineTotal(h)) === "20", "the newer answer");
    pending[0](status(10));
    await h.until(async () => (await onlineTotal(h)) === "10", "the older answer, arriving last");
    assert.equal(await cardText(h, ".server-card-players"), "10/60");
  } finally {
    await h.close();
  }
});

// React's hook for developer tools, as the page's library looks for it: each commit of a render
// is counted, so a test sees whether anything rendered again at all.
function countCommits() {
  window.__commits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onScheduleFiberRoot() {},
    onCommitFiberRoot() {
      window.__commits++;
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
}

test("a refresh that brings nothing new renders and changes nothing; a new figure changes that figure only", async () => {
  const status = { online: true, players: 5, max_players: 60, ping: 40, name: "n", map: "m", time: "12:00", mods: [] };
  let answer = { [KEY]: status };
  const h = await openList(() => answer, { init: countCommits });
  try {
    await h.page.evaluate(() => {
      window.__changes = [];
      new MutationObserver((records) => {
        for (const r of records) {
          // The stepped motion's own samples are not the refresh's doing.
          if (r.type === "attributes" && r.attributeName === "style" && r.target.dataset?.motion) continue;
          window.__changes.push((r.target.parentElement ?? r.target).className || r.target.nodeName);
        }
      }).observe(document.querySelector(".server-list"), { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const seen = () => h.page.evaluate(() => ({ commits: window.__commits, changes: window.__changes.slice() }));
    const start = await seen();
    assert.ok(start.commits > 0, "the hook sees the page's renders");

    answer = { [KEY]: { ...status, mods: [] } };  // the same figures in a new answer
    await h.advance(30000);
    assert.equal(h.callsOf("query_servers").length, 2);
    assert.deepEqual(await seen(), start);

    answer = { [KEY]: { ...status, players: 6 } };
    await h.advance(30000);
    const after = await seen();
    assert.ok(after.commits > start.commits);
    assert.ok(after.changes.length > 0 && after.changes.every((c) => c.includes("server-card-players")), JSON.stringify(after.changes));
    assert.equal(await cardText(h, ".server-card-players"), "6/60");
  } finally {
    await h.close();
  }
});

test("the online dots pulse in steps of the page's own timer; a server gone offline keeps a still dot", async () => {
  let online = true;
  const h = await openList(() => ({
    [KEY]: { online, players: 3, max_players: 60, ping: 40, name: "", map: "", time: "10:00", mods: [] },
  }));
  const dot = () =>
    h.page.evaluate(() => {
      const e = document.querySelector(".server-card-dot");
      return { motion: e.dataset.motion ?? null, opacity: e.style.opacity };
    });
  // No endless CSS animation stays on: each would have the engine draw every display frame.
  const endless = () =>
    h.page.evaluate(() =>
      document.getAnimations()
        .filter((a) => a.effect.getTiming().iterations === Infinity && a.playState === "running")
        .map((a) => a.effect.target.className),
    );
  assert.deepEqual(await endless(), []);
  const seen = new Set();
  for (let i = 0; i < 10; i++) {
    await h.advance(200);
    seen.add((await dot()).opacity);
  }
  assert.deepEqual([...seen].map(Number).sort(), [0.7, 0.72, 0.8, 0.9, 0.98, 1]);
  assert.equal((await dot()).motion, "pulse");

  online = false;
  await h.advance(30000);
  await h.waitFor(".server-card-state.offline");
  await h.advance(200);
  assert.deepEqual(await dot(), { motion: null, opacity: "" });
  assert.deepEqual(await endless(), []);
  await h.close();
});
