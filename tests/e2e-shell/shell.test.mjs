// The real program under WebKitWebDriver: the window, the asset protocol, the page bridge and
// the permission check, driven the way the page uses them. Run under xvfb-run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { Session, startDriver } from './webdriver.mjs';
import { VERSION } from '../support/version.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || os.tmpdir();
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');

// Every folder the program writes to is a fresh one of this run.
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-e2e-'));
for (const name of ['config', 'data', 'cache', 'state']) fs.mkdirSync(path.join(home, name));
process.env.XDG_CONFIG_HOME = path.join(home, 'config');
process.env.XDG_STATE_HOME = path.join(home, 'state');
process.env.XDG_DATA_HOME = path.join(home, 'data');
process.env.XDG_CACHE_HOME = path.join(home, 'cache');
const deployFile = path.join(home, 'deploy.json');
fs.writeFileSync(deployFile, JSON.stringify({
  SHOP_API_URL: 'http://127.0.0.1:9/e2e',
  UPDATE_ENDPOINT: 'http://127.0.0.1:9/api/update/{{target}}/{{arch}}/{{current_version}}',
}));
process.env.ORVEN_DEPLOY_FILE = deployFile;

// Calls the bridge inside the page; resolves to {ok} or {err}.
function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__ORVEN__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: value === undefined ? null : value }),
       (error) => done({ err: String(error) }));`,
    [cmd, args],
  );
}

describe('the launcher window', () => {
  let driver;
  let session;
  // A plain-HTTP page the window must never navigate to.
  let remote;
  let remoteHits = 0;

  before(async () => {
    remote = http.createServer((req, res) => {
      remoteHits += 1;
      res.end('<html><body>remote</body></html>');
    });
    await new Promise((resolve) => remote.listen(0, '127.0.0.1', resolve));
    driver = await startDriver();
    session = await Session.create(driver.base, launcher, ['--automation']);
    // The page has loaded when its bridge answers.
    for (let i = 0; i < 100; i++) {
      const ready = await session.execute(
        'return document.readyState === "complete" && !!window.__ORVEN__');
      if (ready) break;
      await new Promise((r) => setTimeout(r, 100));
    }
  });

  after(async () => {
    try {
      await session?.delete();
    } catch {
      // deleting the session closes the only window, which ends the program
    }
    await driver?.stop();
    remote?.closeAllConnections();
    remote?.close();
  });

  test('the page loads from the custom scheme with its module script and the bridge', async () => {
    assert.equal(await session.url(), 'orven://localhost/index.html');
    const page = await session.execute(`return {
      protocol: location.protocol,
      moduleScripts: document.querySelectorAll('script[type="module"]').length,
      invoke: typeof window.__ORVEN__.invoke,
      channel: typeof window.__ORVEN__.channel,
      platform: window.__ORVEN__.platform,
      deployFrozen: Object.isFrozen(window.__ORVEN_DEPLOY__),
      shop: window.__ORVEN_DEPLOY__.SHOP_API_URL,
      servers: Array.isArray(window.__ORVEN_DEPLOY__.BUILTIN_SERVERS),
    }`);
    assert.deepEqual(page, {
      protocol: 'orven:',
      moduleScripts: page.moduleScripts,
      invoke: 'function',
      channel: 'function',
      platform: 'linux',
      deployFrozen: true,
      shop: 'http://127.0.0.1:9/e2e',
      servers: true,
    });
    assert.ok(page.moduleScripts >= 1);
  });

  test('assets are served by exact path with their types, anything else is a 404', async () => {
    const answers = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       // The document's own inline script has no path of its own.
       const scripts = Array.from(document.scripts).filter((s) => s.src).map((s) => new URL(s.src).pathname);
       const paths = ['/index.html', ...scripts,
                      '/no-such-file.js', '/'];
       Promise.all(paths.map((p) => fetch(p).then((r) => [p, r.status, r.headers.get('content-type')])))
         .then(done, (e) => done(String(e)));`,
    );
    const byPath = Object.fromEntries(answers.map(([p, status, type]) => [p, { status, type }]));
    assert.equal(byPath['/index.html'].status, 200);
    assert.match(byPath['/index.html'].type, /^text\/html/);
    for (const [p, { status, type }] of Object.entries(byPath)) {
      if (p.endsWith('.js') && p !== '/no-such-file.js') {
        assert.equal(status, 200, p);
        assert.match(type, /^text\/javascript/, p);
      }
    }
    assert.equal(byPath['/no-such-file.js'].status, 404);
    assert.equal(byPath['/'].status, 404);
  });

  test('a command round-trips through the back end and reaches the settings file', async () => {
    assert.deepEqual(await invoke(session, 'save_nickname', { nickname: 'Выживший' }), { ok: true });
    const settings = await invoke(session, 'get_settings');
    assert.equal(settings.ok.nickname, 'Выживший');
    const file = path.join(process.env.XDG_CONFIG_HOME, 'OrvenLauncher', 'settings.json');
    assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).nickname, 'Выживший');
  });

  test('argument errors and unknown names reject the call with their texts', async () => {
    assert.deepEqual(await invoke(session, 'no_such_command'), {
      err: 'Command no_such_command not found',
    });
    assert.deepEqual(await invoke(session, 'Get_Settings'), { err: 'Command Get_Settings not found' });
    const missing = await invoke(session, 'save_nickname', {});
    assert.match(missing.err, /^invalid args `nickname` for command `save_nickname`/);
  });

  test('an asynchronous command answers from the workers', async () => {
    // open_url runs on a worker and answers true whatever the system handler did.
    assert.deepEqual(await invoke(session, 'open_url', { url: '' }), { ok: true });
  });

  test('the permission set: window changes are refused, granted facilities answer', async () => {
    for (const name of ['plugin:window|minimize', 'plugin:window|close', 'plugin:window|set_size',
      'plugin:window|start_dragging', 'plugin:fs|write_file', 'plugin:nothing|here']) {
      const refused = await invoke(session, name);
      assert.match(String(refused.err), /not allowed/, name);
    }

    assert.deepEqual(await invoke(session, 'plugin:app|version'), { ok: VERSION });
    assert.deepEqual(await invoke(session, 'plugin:app|name'), { ok: 'ORVEN Launcher' });
    // Granted, but not a facility this shell offers.
    assert.deepEqual(await invoke(session, 'plugin:window|title'), {
      err: 'Command plugin:window|title not found',
    });
    // Granted: whatever it answers, it is not a refusal.
    const check = await invoke(session, 'plugin:updater|check');
    assert.doesNotMatch(String(check.err ?? ''), /not allowed/);
    // The opener's scope admits web and mail links only.
    assert.match((await invoke(session, 'plugin:opener|open_url', { url: 'file:///etc/passwd' })).err,
      /Not allowed to open url/);

    assert.deepEqual(await invoke(session, 'window_minimize'), { ok: null });
    assert.deepEqual(await invoke(session, 'window_maximize'), { ok: null });
    assert.deepEqual(await invoke(session, 'window_maximize'), { ok: null });
  });

  test('a press on the drag region moves the window, one on its controls does not', async () => {
    // The title bar of the real page shows after its loading screen; the fixture's at once.
    const pressed = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const find = (selectors) => selectors.map((s) => document.querySelector(s)).find(Boolean);
       const press = (el) => {
         const e = new MouseEvent('mousedown', { button: 0, bubbles: true, cancelable: true });
         el.dispatchEvent(e);
         return e.defaultPrevented;
       };
       const started = Date.now();
       (function poll() {
         const region = find(['.titlebar-drag', '#titlebar']);
         const control = find(['.titlebar-right button', '#titlebar button']);
         if (region && control) return done({ region: press(region), control: press(control) });
         if (Date.now() - started > 8000) return done(null);
         setTimeout(poll, 100);
       })();`,
    );
    assert.deepEqual(pressed, { region: true, control: false });
  });

  test('the window is frameless, 1280 by 800, centred, and no smaller than 1024 by 700', () => {
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    const line = tree.split('\n').find((l) => l.includes('"ORVEN Launcher"') && /\d+x\d+\+/.test(l)
      && !/ 1x1\+| 10x10\+/.test(l));
    assert.ok(line, tree);
    const id = line.trim().split(/\s+/)[0];
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    assert.match(info, /Width: 1280/);
    assert.match(info, /Height: 800/);
    // Centred on the virtual display's 1920 by 1080 screen.
    assert.match(info, /Absolute upper-left X: +320\n/);
    assert.match(info, /Absolute upper-left Y: +140\n/);
    const props = execFileSync('xprop', ['-id', id], { encoding: 'utf8' });
    assert.match(props, /program specified minimum size: 1024 by 700/);
    // Motif hints: flags 0x2 (decorations given), decorations 0.
    assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0/);
    assert.match(props, /WM_NAME\(STRING\) = "ORVEN Launcher"/);
  });

  test('navigation away from the local page and new windows are refused', async () => {
    const { port } = remote.address();
    const target = `http://127.0.0.1:${port}/`;
    const opened = await session.execute(
      'const w = window.open(arguments[0]); location.href = arguments[0]; return w === null;',
      [target]);
    assert.equal(opened, true);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await session.url(), 'orven://localhost/index.html');
    assert.equal(remoteHits, 0);
    assert.deepEqual(await invoke(session, 'plugin:app|version'), { ok: VERSION });
  });

  test("the run's log file holds its lines after their times, and never the page's token", () => {
    const log = fs.readFileSync(path.join(home, 'state', 'OrvenLauncher', 'launcher.log'), 'utf8');
    const lines = log.split('\n').filter(Boolean);
    assert.ok(lines.some((line) => line.includes(' [Shell] refused navigation to ')), log);
    for (const line of lines) assert.match(line, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d \S/);
    // The token: 32 hexadecimal digits made at the start, kept inside the bridge script.
    assert.doesNotMatch(log, /[0-9a-f]{32}/i);
  });

  test('a screenshot of the window is kept as a test artefact', async () => {
    const png = Buffer.from(await session.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, 'launcher-window.png'), png);
  });
});

test('without a display the launcher says so on standard error and fails', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(launcher, [], { env, encoding: 'utf8', timeout: 60000 });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /error while running application/);
});
