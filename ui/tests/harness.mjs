// Shared browser harness for the page's suites: the built page served on 127.0.0.1, Debian's
// Chromium driven by playwright-core, a stand-in for the shell's bridge that answers per test and
// logs every call, and the page's clock under the test's control.
import { createServer } from "node:http";
import { readFile, mkdir } from "node:fs/promises";
import { extname, join, normalize, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { DEFAULT_ANSWERS, NO_DEFAULT } from "./default-answers.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const UI_DIR = resolve(here, "..");
export const DIST_DIR = resolve(process.env.ORVEN_UI_DIST ?? join(UI_DIR, "dist"));
export const ARTIFACTS_DIR = resolve(process.env.ORVEN_ARTIFACTS_DIR ?? join(UI_DIR, "..", "build", "artifacts"));

const CHROMIUM = process.env.ORVEN_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".ico": "image/x-icon",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

/** The deployment object the stand-in shell hands to the page unless a test gives its own. */
export const TEST_DEPLOY = Object.freeze({
  SHOP_API_URL: "http://127.0.0.1:9",
  ADMIN_STEAM_IDS: ["76561198000000001"],
  FALLBACK_STEAM_ID: "76561197960265728",
  DISCORD_INVITE_URL: "https://discord.example/invite",
  COMMUNITY_PAGE_URL: "https://community.example/orven",
  BUILTIN_SERVERS: [
    {
      id: 1,
      name: "ОРВЕН #1",
      ip: "127.0.0.1",
      port: 2350,
      queryPort: 2351,
      map: "Livonia",
      description: "Первый абзац.\n\nВторой абзац.",
      image: "/background.png",
      mods: [
        { workshop_id: "3000000001", name: "ORVEN pack v1" },
        { workshop_id: "1559212036", name: "Community Framework" },
      ],
    },
  ],
  INFO_CARDS: [0, 1, 2, 3].map((i) => ({ url: `https://community.example/article/${i}` })),
});

export { DEFAULT_ANSWERS };

/** A handler that rejects the call with `error` (the shell rejects with plain strings). */
export function reject(error) {
  return () => {
    throw new Rejection(error);
  };
}

class Rejection {
  constructor(error) {
    this.error = error;
  }
}

/** A promise the test settles by hand: answer a call only when the test says so. */
export function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject: (error) => reject(new Rejection(error)) };
}

/** Serves a folder on 127.0.0.1 at a free port; exact paths only, as the shell's asset table. */
export async function startServer(root = DIST_DIR) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = normalize(join(root, path === "/" ? "/index.html" : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((ok) => server.close(ok)) };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
}

/** Installed in the page before its own script: the two globals of the shell's bridge. */
function standInScript({ deploy, platform }) {
  window.__ORVEN_DEPLOY__ = Object.freeze(deploy);
  const channels = new Map();
  let nextChannel = 1;
  window.__ORVEN__ = {
    invoke(cmd, args = {}) {
      return window.__standInInvoke(cmd, JSON.stringify(args)).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
    },
    channel(onmessage) {
      const id = nextChannel++;
      channels.set(id, onmessage);
      return { id, toJSON: () => `__CHANNEL__:${id}` };
    },
    __deliver(id, message) {
      channels.get(id)?.(message);
    },
    ...(platform ? { platform } : {}),
  };
}

/**
 * Opens the page against a stand-in shell.
 * `answers` maps a command name to a value, a function (args, call) => value | Promise, or
 * `reject(error)`; names not given fall back to DEFAULT_ANSWERS, and a name without an answer
 * there is refused as the shell refuses a name it does not know.
 * The page's clock is paused at start; move it with `advance(ms)`. `platform` is what the bridge
 * says of the system ("linux" or "windows"); by default it says nothing. `holdScript` (a promise)
 * keeps the page's script back until it settles; `init` runs in the page before any of its scripts.
 */
export async function openPage(browser, server, { answers = {}, deploy = TEST_DEPLOY, viewport, path = "/", platform, holdScript, init } = {}) {
  const context = await browser.newContext({ viewport: viewport ?? { width: 1280, height: 800 }, locale: "ru-RU" });
  // As the suites' own waits: a busy machine may take long, a wrong page never ends.
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  const calls = [];
  const consoleLines = [];
  const pageErrors = [];
  const outsideRequests = [];
  const table = { ...DEFAULT_ANSWERS, ...answers };

  // Nothing may leave the machine: only the test server and loopback services are reachable.
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1" || url.protocol === "data:" || url.protocol === "blob:") return route.continue();
    outsideRequests.push(url.href);
    return route.abort();
  });

  await page.exposeFunction("__standInInvoke", async (cmd, argsJson) => {
    const args = JSON.parse(argsJson);
    const call = { cmd, args, at: calls.length };
    calls.push(call);
    if (!(cmd in table) || table[cmd] === NO_DEFAULT) return { ok: false, error: `Command ${cmd} not found` };
    const answer = table[cmd];
    try {
      const value = typeof answer === "function" ? await answer(args, call) : answer;
      return { ok: true, value: value === undefined ? null : value };
    } catch (e) {
      if (e instanceof Rejection) return { ok: false, error: e.error };
      return { ok: false, error: String(e?.message ?? e) };
    }
  });
  page.on("console", (msg) => consoleLines.push({ type: msg.type(), text: msg.text() }));
  page.on("pageerror", (error) => pageErrors.push(String(error?.message ?? error)));

  await page.addInitScript(standInScript, { deploy, platform });
  if (init) await page.addInitScript(init);
  // The installed clock runs until paused; no page timer exists yet, so any later instant will do.
  await page.clock.install({ time: new Date("2026-01-15T12:00:00Z") });
  await page.clock.pauseAt(new Date("2026-01-15T13:00:00Z"));
  // `holdScript`: the page's script arrives only once that promise settles, so that a test sees
  // what the document shows on its own.
  if (holdScript) {
    await context.route("**/assets/*.js", async (route) => {
      await holdScript;
      await route.fallback();
    });
  }
  await page.goto(server.url + path, { waitUntil: holdScript ? "commit" : "load" });
  await waitFor(page, "#root > *");

  const harness = {
    page,
    context,
    calls,
    consoleLines,
    pageErrors,
    outsideRequests,
    /** Names of the commands sent so far, in order. */
    commands: () => calls.map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
    /** Moves the page's clock, firing its timers, then lets pending answers land. */
    async advance(ms) {
      await page.clock.runFor(ms);
      await settle(page);
    },
    /** Waits until the first element `selector` finds is in `state` (default: visible). */
    waitFor: (selector, options) => waitFor(page, selector, options),
    /** Lets in-flight answers land without moving the clock. */
    settle: () => settle(page),
    /** True once the page wrote a console line starting with `prefix`. */
    logged: (prefix) => consoleLines.some((l) => l.text.startsWith(prefix)),
    /** Waits (in real time) until `predicate()` holds. */
    async until(predicate, what = "condition", timeout = 60000) {
      const end = Date.now() + timeout;
      while (!(await predicate())) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}; calls: ${JSON.stringify(harness.commands())}`);
        await new Promise((ok) => setTimeout(ok, 10));
      }
    },
    /** Sends a message on the channel that a call's argument `key` carries. */
    async deliver(call, key, message) {
      const id = Number(String(call.args[key]).replace("__CHANNEL__:", ""));
      await page.evaluate(([id, message]) => window.__ORVEN__.__deliver(id, message), [id, message]);
    },
    /** Passes the loading screen: advances the clock until the main layout shows. */
    async finishLoading() {
      await settle(page);
      for (let i = 0; i < 10 && (await page.locator(".loading-screen").count()) > 0; i++) await harness.advance(3000);
      await waitFor(page, ".app");
    },
    async screenshot(name) {
      await mkdir(ARTIFACTS_DIR, { recursive: true });
      const file = join(ARTIFACTS_DIR, name);
      await page.screenshot({ path: file });
      return file;
    },
    close: () => context.close(),
  };
  return harness;
}

/**
 * As `page.waitForSelector`, without handing the element back: on a loaded machine that hand-over
 * into the page's own world once ran out of time with the element long shown.
 */
function waitFor(page, selector, options = {}) {
  return page.locator(selector).first().waitFor({ timeout: 60000, ...options });
}

/** Lets in-flight bridge answers (real round trips to this process) reach the page. */
async function settle(page) {
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => new Promise((ok) => queueMicrotask(ok)));
    await new Promise((ok) => setTimeout(ok, 15));
  }
}

/** One browser and one server for a whole test file. */
export async function suite() {
  const server = await startServer();
  const browser = await launchBrowser();
  return {
    server,
    browser,
    open: (options) => openPage(browser, server, options),
    /** Opens a page, runs `body(harness)` (after the loading screen when `started`), always closes it. */
    async run(options, body) {
      const h = await openPage(browser, server, options);
      try {
        if (options?.started) await h.finishLoading();
        await body(h);
      } finally {
        await h.close();
      }
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}
