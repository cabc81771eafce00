// The launcher's window as the player sees it: find, click, type, wait, photograph.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Session } from '../e2e-shell/webdriver.mjs';
import { removeHome } from './home.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it gives something truthy (an error thrown counts as not yet); returns it.
export async function until(check, what, timeout = 60000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(100);
  }
}

/**
 * The windows right under the screen's root, each with its place on the screen; a drop-down's
 * open list is one of them, beside the window manager's frame of the launcher.
 */
export function topWindows() {
  const listing = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return listing.split('\n').flatMap((line) => {
    const m = line.match(/^\s*(0x[0-9a-f]+)\s.*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$/);
    return m ? [{ id: m[1], width: +m[2], height: +m[3], x: +m[4], y: +m[5] }] : [];
  });
}

/**
 * Starts openbox on this display and resolves once it manages the screen (it has set its
 * supporting-window mark on the root window): a window mapped earlier would go unmanaged.
 */
export async function startWindowManager(timeout = 60000) {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  let failed = null;
  wm.once('error', (e) => (failed = new Error(`a window manager is needed (scripts/setup installs openbox): ${e.message}`)));
  const deadline = Date.now() + timeout;
  for (;;) {
    if (failed) throw failed;
    let mark = '';
    try {
      mark = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' });
    } catch {
      // no display answer yet
    }
    if (/window id/.test(mark)) return wm;
    if (Date.now() > deadline) {
      wm.kill();
      throw new Error('timed out waiting for the window manager');
    }
    await sleep(50);
  }
}

/**
 * A home of its own for a window alone, taken into this process's environment: the settings
 * hold `nickname` (empty: the first-start dialog comes), and every service is on a closed port.
 */
export function quietHome(prefix, nickname) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    ORVEN_DEPLOY_FILE: path.join(home, 'deploy.json'),
  };
  fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'OrvenLauncher'), { recursive: true });
  fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'OrvenLauncher', 'settings.json'),
    JSON.stringify({ game_path: '', mods_path: '', steam_path: '', nickname }));
  fs.writeFileSync(env.ORVEN_DEPLOY_FILE, JSON.stringify({
    BATTLEMETRICS_URL: 'http://127.0.0.1:9',
    SHOP_API_URL: 'http://127.0.0.1:9',
    UPDATE_ENDPOINT: 'http://127.0.0.1:9/api/update/{{target}}/{{arch}}/{{current_version}}',
  }));
  Object.assign(process.env, env);
  return { home, remove: () => removeHome(home) };
}

// The screen through the system's Python, which has GTK's bindings (screen.py).
const onScreen = (...args) => execFileSync(process.env.ORVEN_PYTHON || '/usr/bin/python3',
  [path.join(import.meta.dirname, 'screen.py'), ...args.map(String)], { encoding: 'utf8' });

export class Window {
  constructor(session, artifacts) {
    this.session = session;
    this.artifacts = artifacts;
  }

  // Starts the program through the driver and waits for the page's bridge.
  static async open(driver, program, artifacts) {
    const session = await Session.create(driver.base, program, ['--automation']);
    const window = new Window(session, artifacts);
    await window.waitFor('!!window.__ORVEN__ && !!document.querySelector("#root > *")', 60000, 'the page', 50);
    return window;
  }

  async close() {
    try {
      await this.session.delete();
    } catch {
      // the only window closing ends the program and with it the session
    }
  }

  // Polls an expression in the page until it is truthy; returns its value.
  async waitFor(expression, timeout = 60000, what = expression, every = 200) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.session.execute(`return (${expression});`);
        if (last) return last;
      } catch (error) {
        last = error.message;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
      await sleep(every);
    }
  }

  text(selector) {
    return this.session.execute(
      'const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);
  }

  texts(selector) {
    return this.session.execute(
      'return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);', [selector]);
  }

  async find(selector, timeout = 60000) {
    await this.waitFor(`document.querySelector(${JSON.stringify(selector)})`, timeout, selector);
    const found = await this.session.cmd('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  // The element whose text contains `text`, among those matching `selector`.
  async findByText(selector, text, timeout = 60000) {
    const expr = `Array.from(document.querySelectorAll(${JSON.stringify(selector)}))
      .find((e) => e.textContent.includes(${JSON.stringify(text)}))`;
    const found = await this.waitFor(expr, timeout, `${selector} with "${text}"`);
    return found[ELEMENT];
  }

  async click(selector, timeout) {
    const id = await this.find(selector, timeout);
    await this.session.cmd('POST', `/element/${id}/click`, {});
  }

  async clickText(selector, text, timeout) {
    const id = await this.findByText(selector, text, timeout);
    await this.session.cmd('POST', `/element/${id}/click`, {});
  }

  // Replaces an input's text by typing, as a player does.
  async type(selector, text) {
    const id = await this.find(selector);
    await this.session.cmd('POST', `/element/${id}/clear`, {});
    await this.session.cmd('POST', `/element/${id}/value`, { text });
  }

  // The page's endless motion: whether the root pauses it, the state of each endless CSS
  // animation, and the sample each motion the page steps itself now shows.
  motion() {
    return this.session.execute(`return {
      paused: document.documentElement.classList.contains('motion-paused'),
      animations: document.getAnimations()
        .filter((a) => a.effect.getTiming().iterations === Infinity)
        .map((a) => ({ on: a.effect.target.className, name: a.animationName, state: a.playState })),
      stepped: [...document.querySelectorAll('[data-motion]')]
        .map((e) => ({ on: e.className, name: e.dataset.motion, value: e.style.transform || e.style.opacity })),
    };`);
  }

  // Whether the stepped motion on the element of class `on` shows more than one sample within
  // `ms` (a few of its 200 ms steps).
  async moves(on, ms = 1000) {
    const sample = async () => (await this.motion()).stepped.find((s) => s.on === on)?.value;
    const seen = new Set([await sample()]);
    for (const end = Date.now() + ms; Date.now() < end;) {
      await sleep(100);
      seen.add(await sample());
    }
    return seen.size > 1;
  }

  // Real key presses through the driver: each key down and up, `held` (Shift) around them.
  async press(key, held) {
    const actions = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
    if (held) actions.unshift({ type: 'keyDown', value: held }), actions.push({ type: 'keyUp', value: held });
    await this.session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /**
   * The whole screen as `name`.png, windows of their own included (the driver's screenshot holds
   * the web view alone). With a rectangle of the screen: what it shows, as its mean brightness
   * (`mean`, 0 to 255) and its share of pixels brighter than 160 (`bright`).
   */
  screen(name, rect) {
    fs.mkdirSync(this.artifacts, { recursive: true });
    const place = rect ? [rect.x, rect.y, rect.width, rect.height] : [];
    const out = onScreen('shot', path.join(this.artifacts, `${name}.png`), ...place);
    return rect ? JSON.parse(out) : null;
  }

  // Where the element lies on the screen: the window's place plus the element's in the page.
  async placeOnScreen(selector) {
    await this.find(selector);
    const box = await this.session.execute(
      'const b = document.querySelector(arguments[0]).getBoundingClientRect(); return [b.x, b.y, b.width, b.height];',
      [selector]);
    const window = await this.session.cmd('GET', '/window/rect');
    const [x, y, width, height] = [window.x + box[0], window.y + box[1], box[2], box[3]].map(Math.round);
    return { x, y, width, height };
  }

  // A click with the mouse itself in the middle of the element: the driver's own click opens no
  // drop-down list.
  async clickOnScreen(selector) {
    const place = await this.placeOnScreen(selector);
    onScreen('click', place.x + Math.round(place.width / 2), place.y + Math.round(place.height / 2));
  }

  async screenshot(name) {
    const png = Buffer.from(await this.session.screenshot(), 'base64');
    fs.mkdirSync(this.artifacts, { recursive: true });
    fs.writeFileSync(path.join(this.artifacts, `${name}.png`), png);
    return png;
  }
}
