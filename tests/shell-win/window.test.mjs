// The Windows program under wine: with the stand-in web-view library (the window on two
// desktops and scales, the bridge, the browser control's policy, the asset listener, a second
// start, the update's road), with the pinned real library (no WebView2 runtime here), with a
// library whose dependency is missing, and with none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import vm from 'node:vm';
import { VERSION } from '../support/version.mjs';

const programDir = process.env.ORVEN_PROGRAM_DIR;
const work = process.env.ORVEN_WORK_DIR;
const pageDir = process.env.ORVEN_PAGE_DIR;
const winPath = (p) => 'Z:' + p.replaceAll('/', '\\');

// A folder with the program, its resources and the given web-view library (or none).
function install(name, library, program = path.join(programDir, 'orven-launcher.exe')) {
  const dir = path.join(work, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(program, path.join(dir, 'orven-launcher.exe'));
  fs.cpSync(path.join(programDir, 'resources'), path.join(dir, 'resources'), { recursive: true });
  if (library) fs.copyFileSync(library, path.join(dir, 'libwebview.dll'));
  return dir;
}

// Web addresses the program hands to the system browser go nowhere here: wine's browser
// bridge would start a browser of this machine.
const noBrowser = [process.env.WINEDLLOVERRIDES, 'winebrowser.exe=d'].filter(Boolean).join(';');

function run(args, env = {}) {
  const child = spawn('wine', args, { env: { ...process.env, WINEDLLOVERRIDES: noBrowser, ...env },
    stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const done = new Promise((resolve) => child.on('exit', (code) => resolve({ code, stdout, stderr })));
  return { child, done };
}

const readJournal = (file) =>
  fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];

async function until(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function pageFiles(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? pageFiles(path.join(dir, e.name), prefix + '/' + e.name) : [prefix + '/' + e.name]);
}

// A document at `origin` running the start-up script, as the library runs it in every document:
// what the bridge sends, and `run` for the scripts the program evaluates in it.
function documentAt(init, origin, top = true) {
  const sent = [];
  const window = { location: { origin }, addEventListener() {}, __orven_call: (b) => (sent.push(b), Promise.resolve(null)),
    __orven_window: () => Promise.resolve(null) };
  window.top = top ? window : {};
  const context = vm.createContext({ window, document: {}, screen: {}, getComputedStyle() {}, URL, JSON, Object, Map, Promise, String });
  vm.runInContext(init, context);
  return { window, sent, run: (script) => vm.runInContext(script, context) };
}

const types = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png',
  jpg: 'image/jpeg', svg: 'image/svg+xml', ico: 'image/x-icon' };

test('the window, the bridge and the asset listener with the stand-in library', { timeout: 240_000 }, async () => {
  const dir = install('stand-in', process.env.ORVEN_STAND_IN);
  const journalFile = path.join(dir, 'journal.jsonl');
  // A desktop of a known size, so that the window's size and place can be checked.
  const program = run(['explorer', '/desktop=orven,1920x1080', winPath(path.join(dir, 'orven-launcher.exe'))],
    { ORVEN_STAND_IN_JOURNAL: winPath(journalFile) });
  try {
    await until(() => readJournal(journalFile).some((e) => e.event === 'waiting'), 120_000, 'the scripted page');
    const journal = readJournal(journalFile);
    const url = new URL(journal.find((e) => e.event === 'navigate').url);
    assert.equal(url.hostname, '127.0.0.1');
    assert.equal(url.pathname, '/index.html');

    // Every file of the page, byte for byte with its type; HEAD without a body; 404 otherwise.
    for (const key of pageFiles(pageDir)) {
      const answer = await fetch(url.origin + key);
      assert.equal(answer.status, 200, key);
      const ext = key.split('.').pop().toLowerCase();
      if (types[ext]) assert.equal(answer.headers.get('content-type'), types[ext], key);
      assert.deepEqual(Buffer.from(await answer.arrayBuffer()), fs.readFileSync(path.join(pageDir, key)), key);
    }
    const head = await fetch(url.origin + '/index.html', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(Number(head.headers.get('content-length')), fs.statSync(path.join(pageDir, 'index.html')).size);
    for (const missing of ['/', '/nothing.js', '/INDEX.HTML', '/index.html/x']) {
      assert.equal((await fetch(url.origin + missing)).status, 404, missing);
    }
    assert.equal((await fetch(url.origin + '/index.html', { method: 'POST', body: '' })).status, 405);
    // Bound to 127.0.0.1 alone: another loopback address of this machine is refused.
    await assert.rejects(new Promise((resolve, reject) => {
      const s = net.connect({ host: '127.0.0.2', port: Number(url.port) }, () => { s.destroy(); resolve(); });
      s.on('error', reject);
    }));

    // The start-up script hands the bridge and the token only to the listener's own origin.
    const page = journal.find((e) => e.event === 'page');
    assert.deepEqual(page.bindings.sort(), ['__orven_call', '__orven_window']);
    const token = page.init.match(/const token = "([0-9a-f]{32})";/)[1];
    const own = documentAt(page.init, url.origin);
    assert.equal(typeof own.window.__ORVEN__.invoke, 'function');
    assert.equal(own.window.__ORVEN__.platform, 'windows');
    own.window.__ORVEN__.invoke('get_settings');
    assert.equal(JSON.parse(own.sent[0]).token, token);
    assert.equal(documentAt(page.init, 'http://127.0.0.1:1').window.__ORVEN__, undefined);
    assert.equal(documentAt(page.init, 'https://example.com').window.__ORVEN__, undefined);
    assert.equal(documentAt(page.init, url.origin, false).window.__ORVEN__, undefined, 'no frame gets it');

    // A second start hands over: it brings the minimized first window back and ends, without a
    // window or a view of its own.
    assert.equal(journal.find((e) => e.event === 'waiting').iconic, true);
    const secondJournal = path.join(dir, 'second.jsonl');
    const second = run(['explorer', '/desktop=orven,1920x1080', winPath(path.join(dir, 'orven-launcher.exe'))],
      { ORVEN_STAND_IN_JOURNAL: winPath(secondJournal) });
    const ended = await Promise.race([second.done, new Promise((r) => setTimeout(() => r(null), 60_000))]);
    second.child.kill();
    assert.ok(ended, 'the second start ended');
    assert.equal(ended.code, 0);
    assert.deepEqual(readJournal(secondJournal), [], 'the second start made no view');
    await until(() => readJournal(journalFile).some((e) => e.event === 'restored'), 20_000, 'the first window back');

    fs.writeFileSync(journalFile + '.release', '');
    const { code } = await program.done;
    assert.equal(code, 0);
  } finally {
    program.child.kill();
  }
  const journal = readJournal(journalFile);
  const returns = journal.filter((e) => e.event === 'return');
  const answer = (id) => returns.find((r) => r.id === String(id));

  // The program's window was hidden and already frameless and resizable when the view went in.
  const create = journal.find((e) => e.event === 'create');
  assert.deepEqual(create.parent_facts, { visible: false, thick_frame: true, minimize_box: true, maximize_box: true });
  // The engine's profile folder reached the engine, and no program started later gets it.
  assert.match(create.engine_folder, /\\com\.orven\.launcher\\webview$/);
  assert.equal(journal.find((e) => e.event === 'window').engine_folder_set, false);
  assert.equal(journal.find((e) => e.event === 'environment').engine_folder_set, false);

  // The window as configured: title, size, centred, no frame, minimum size, resizable, icons.
  const facts = journal.find((e) => e.event === 'window').facts;
  assert.equal(facts.title, 'ORVEN Launcher');
  assert.deepEqual(facts.window, [320, 140, 1280, 800]);
  assert.deepEqual(facts.client, [0, 0, 1280, 800], 'the client area is the whole window');
  assert.deepEqual([facts.widget, facts.bounds], [facts.client, facts.client], 'the view fills it');
  assert.deepEqual(facts.min_track, [1024, 700]);
  assert.equal(facts.visible && facts.thick_frame && facts.minimize_box && facts.maximize_box, true);
  assert.deepEqual(facts.icons, [true, true]);
  const state = (after) => journal.find((e) => e.event === 'state' && e.after === after).facts;
  assert.equal(state('window_maximize').zoomed, true);
  assert.deepEqual(state('window_maximize').client, [0, 0, 1920, 1080], 'maximized within the work area');
  assert.equal(state('toggle-maximize').zoomed, false, 'the drag region\'s double click toggles back');
  assert.equal(state('window_minimize').iconic, true);
  assert.deepEqual(state('shrink').window.slice(2), [1024, 700]);
  // The page hears from the system whether the window is maximized.
  const frame = journal.filter((e) => e.event === 'eval' && e.script.includes('__deliver(0,')).map((e) => e.script);
  assert.deepEqual(frame.map((s) => JSON.parse(s.match(/__deliver\(0,(.*)\)$/)[1]).maximized), [true, false]);
  // A new scale's suggested rectangle, too large and above the screen: kept inside the work area.
  const moved = state('dpi-changed');
  assert.deepEqual(moved.window, [moved.work_area[0] + 40, moved.work_area[1], moved.work_area[2], moved.work_area[3]]);

  // The browser control's policy: no zoom, no drops, every navigation and new window seen.
  const browser = journal.filter((e) => e.event === 'browser');
  assert.deepEqual(browser.filter((e) => 'subscribed' in e).map((e) => e.subscribed).sort(),
    ['frame navigation', 'navigation', 'new window']);
  assert.ok(browser.some((e) => e.zoom_control === false), 'zoom off');
  assert.ok(browser.some((e) => e.external_drop === false), 'drops off');
  const navigations = journal.filter((e) => e.event === 'navigation')
    .map((e) => [e.kind, e.uri.replace(new URL(journal.find((n) => n.event === 'navigate').url).origin, 'OWN'),
      e.kind === 'new window' ? e.handled : e.cancelled]);
  assert.deepEqual(navigations, [
    ['top', 'OWN/index.html', false],
    ['top', 'https://example.com/link', true],
    ['top', 'file:///C:/Users/player/mod.zip', true],
    ['top', 'javascript:alert(1)', true],
    ['frame', 'https://ads.example/frame', true],
    ['new window', 'https://example.com/popup', true],
    ['new window', 'OWN/index.html', true],
  ]);
  assert.ok(journal.some((e) => e.event === 'destroyed'), 'window_close closed the window');

  // Calls without the token are refused natively, the window's requests too.
  for (const id of [1, 2, 3, 4]) {
    assert.equal(answer(id).status, 1);
    assert.equal(answer(id).value, 'calls are accepted only from the local page');
  }
  assert.deepEqual([5, 6, 7].map((id) => [answer(id).status, typeof answer(id).value]), [[0, 'string'], [0, 'object'], [1, 'string']]);
  assert.equal(answer(5).value, VERSION);
  assert.equal(answer(7).value, 'plugin:window|minimize not allowed on window "main"');
  // Answers from workers: each call answered once, on the window's thread, through webview_return.
  assert.match(answer(8).value, /^invalid args `url` for command `open_url`/);
  assert.equal(answer(9).value, 'Not allowed to open url file:///C:/x');
  assert.equal(answer(10).value, 'Command no_such_command not found');
  const order = returns.map((r) => Number(r.id));
  assert.deepEqual(order.filter((id) => id >= 5 && id <= 7), [5, 6, 7], 'answers in the order posted');
  assert.equal(new Set(order).size, order.length, 'no call answered twice');
  assert.ok(returns.every((r) => r.main_thread));
});

// A small desktop at 144 DPI: the window (1920×1200 at that scale) and its minimum are cut to
// the work area, and the title bar is on screen. The scale is the prefix's, set for this run.
test('on a 1366×768 desktop at 144 DPI the window and its title bar lie inside the work area', { timeout: 240_000 }, async () => {
  const dir = install('small-desktop', process.env.ORVEN_STAND_IN);
  const journalFile = path.join(dir, 'journal.jsonl');
  fs.writeFileSync(journalFile + '.release', '');
  const dpi = (value) => execFileSync('wine', ['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels',
    '/t', 'REG_DWORD', '/d', String(value), '/f'], { stdio: 'ignore' });
  dpi(144);
  try {
    const { code } = await run(['explorer', '/desktop=orven-small,1366x768', winPath(path.join(dir, 'orven-launcher.exe'))],
      { ORVEN_STAND_IN_JOURNAL: winPath(journalFile) }).done;
    assert.equal(code, 0);
  } finally {
    dpi(96);
  }
  const facts = readJournal(journalFile).find((e) => e.event === 'window').facts;
  assert.equal(facts.dpi, 144, 'the prefix runs at 144 DPI');
  const [x, y, w, h] = facts.window;
  const [wx, wy, ww, wh] = facts.work_area;
  assert.ok(ww <= 1366 && wh <= 768, JSON.stringify(facts.work_area));
  assert.deepEqual([x, y, w, h], [wx, wy, ww, wh], 'as large as the work area, no larger');
  assert.deepEqual(facts.min_track, [Math.min(1536, ww), Math.min(1050, wh)]);
});

// The update's road with the stand-in page: the update stand-in (a ctest fixture on 127.0.0.1)
// offers 1.0.4 with the installer stand-in signed by the trusted key ("a") or a foreign one
// ("b"). The page checks, then downloads and installs with a progress channel; on an answer it
// ends the program with status 5 itself.
const updateDir = process.env.ORVEN_UPDATE_DIR;

async function updateRoad(name, key, args) {
  const dir = install(name, process.env.ORVEN_STAND_IN, process.env.ORVEN_UPDATE_PROGRAM);
  const journalFile = path.join(dir, 'journal.jsonl');
  const record = path.join(dir, 'installer-ran.json');
  const port = fs.readFileSync(path.join(updateDir, 'port'), 'utf8').match(/^PORT (\d+)/)[1];
  fs.writeFileSync(path.join(dir, 'deploy.json'), JSON.stringify({
    UPDATE_ENDPOINT: `http://127.0.0.1:${port}/api/update/{{target}}/{{arch}}/{{current_version}}` }));
  fs.copyFileSync(path.join(updateDir, `offer-${key}.json`), path.join(updateDir, 'routes.json.next'));
  fs.renameSync(path.join(updateDir, 'routes.json.next'), path.join(updateDir, 'routes.json'));
  const { code } = await run([path.join(dir, 'orven-launcher.exe'), ...args], {
    ORVEN_STAND_IN_JOURNAL: winPath(journalFile), ORVEN_STAND_IN_PAGE: 'update', ORVEN_STAND_IN_EXIT_CODE: '5',
    ORVEN_DEPLOY_FILE: winPath(path.join(dir, 'deploy.json')), ORVEN_INSTALLER_RECORD: winPath(record) }).done;
  const journal = readJournal(journalFile);
  const calls = journal.filter((e) => e.event === 'call');
  const at = (cmd) => calls.find((c) => JSON.parse(c.args[0]).cmd === cmd).id;
  const answerAt = (id) => journal.findIndex((e) => e.event === 'return' && e.id === id);
  // The channel's messages, the program's scripts run in the page in their order (each message
  // copied out of the document's own realm).
  const origin = new URL(journal.find((e) => e.event === 'navigate').url).origin;
  const page = documentAt(journal.find((e) => e.event === 'page').init, origin);
  const messages = [];
  const channel = page.window.__ORVEN__.channel((m) => messages.push(JSON.parse(JSON.stringify(m))));
  assert.equal(channel.id, 1, 'the stand-in page named the bridge\'s first channel');
  const evals = journal.filter((e) => e.event === 'eval');
  for (const e of evals) page.run(e.script);
  return { code, journal, record, check: journal[answerAt(at('plugin:updater|check'))],
    install: answerAt(at('plugin:updater|download_and_install')), lastMessage: journal.lastIndexOf(evals.at(-1)),
    messages, evals };
}

test('the download\'s progress reaches the page\'s channel in order; a foreign key\'s refusal comes after it', { timeout: 120_000 }, async () => {
  const road = await updateRoad('update-refused', 'b', []);
  assert.equal(road.code, 5, 'the program lived on, and the page ended it');
  assert.equal(road.check.status, 0);
  assert.deepEqual([road.check.value.currentVersion, road.check.value.version], [VERSION, '1.0.4']);
  const size = fs.statSync(path.join(updateDir, 'installer.exe')).size;
  assert.deepEqual(road.messages[0], { event: 'Started', data: { contentLength: size } });
  assert.deepEqual(road.messages.at(-1), { event: 'Finished' });
  const progress = road.messages.slice(1, -1);
  assert.ok(progress.length > 1 && progress.every((m) => m.event === 'Progress'), JSON.stringify(road.messages));
  assert.equal(progress.reduce((sum, m) => sum + m.data.chunkLength, 0), size);
  assert.ok(road.evals.every((e) => e.main_thread), 'delivered on the window\'s thread');
  const refusal = road.journal[road.install];
  assert.deepEqual([refusal.status, refusal.value], [1, 'The signature was created with a different key than the one provided']);
  assert.ok(road.install > road.lastMessage, 'the answer follows the last message');
  assert.ok(!fs.existsSync(road.record), 'nothing was started');
});

test('a signed installer starts with the program\'s arguments, and the program ends through its loop with 0', { timeout: 120_000 }, async () => {
  const args = ['--automation', 'C:\\Games\\My "Dir"\\', 'two words', 'C:\\Игры'];
  const road = await updateRoad('update-started', 'a', args);
  assert.equal(road.code, 0);
  assert.ok(road.journal.some((e) => e.event === 'run-ended'), 'the library\'s loop was left');
  assert.equal(road.install, -1, 'the page never hears back, so it never asks for a restart');
  assert.deepEqual(road.messages.at(-1), { event: 'Finished' });
  const ran = JSON.parse(await until(() => fs.existsSync(road.record) && fs.readFileSync(road.record, 'utf8'), 60_000, 'the installer'));
  // Passive, restarting, an update, and the program's own arguments as it will read them back.
  assert.deepEqual(ran.args, ['/P', '/R', '/UPDATE', '/ARGS', ...args], ran.command_line);
  assert.match(ran.self, /\\orven-update-[0-9a-f]{16}\\orven-launcher-setup\.exe$/);
  fs.rmSync(path.dirname(execFileSync('winepath', ['-u', ran.self], { encoding: 'utf8' }).trim()), { recursive: true, force: true });
});

test('the page\'s process exit ends the program through its loop, with the page\'s status; old update folders go', { timeout: 120_000 }, async () => {
  const dir = install('exit', process.env.ORVEN_STAND_IN);
  const journalFile = path.join(dir, 'journal.jsonl');
  fs.writeFileSync(journalFile + '.release', '');
  // What an earlier update's installer left in the temporary folder, and a folder of the user's.
  const temp = execFileSync('winepath', ['-u', execFileSync('wine', ['cmd', '/c', 'echo %TEMP%'],
    { encoding: 'utf8' }).trim()], { encoding: 'utf8' }).trim();
  const old = path.join(temp, 'orven-update-0123456789abcdef');
  const kept = path.join(temp, 'orven-update-notes');
  fs.mkdirSync(old, { recursive: true });
  fs.writeFileSync(path.join(old, 'orven-launcher-setup.exe'), 'MZ');
  fs.mkdirSync(kept, { recursive: true });
  const { code } = await run([path.join(dir, 'orven-launcher.exe')],
    { ORVEN_STAND_IN_JOURNAL: winPath(journalFile), ORVEN_STAND_IN_EXIT_CODE: '7' }).done;
  assert.equal(code, 7);
  const events = readJournal(journalFile).map((e) => e.event);
  assert.ok(events.includes('run-ended'), 'the library\'s loop was left, not the process killed');
  assert.ok(!fs.existsSync(old), 'the old update folder went at the start');
  assert.ok(fs.existsSync(kept));
  fs.rmSync(kept, { recursive: true, force: true });
});

test('the pinned real library loads; without a WebView2 runtime the program says so', { timeout: 120_000 }, async () => {
  const dir = install('real', path.join(programDir, 'libwebview.dll'));
  const { code, stderr } = await run([path.join(dir, 'orven-launcher.exe')]).done;
  assert.equal(code, 1);
  assert.match(stderr, /error while running application: the web view could not be created: the Microsoft Edge WebView2 Runtime is missing/);
});

test('a library whose dependency is missing: the program names the Visual C++ runtime', { timeout: 120_000 }, async () => {
  const dir = install('lacking', process.env.ORVEN_LACKING);
  const { code, stderr } = await run([path.join(dir, 'orven-launcher.exe')]).done;
  assert.equal(code, 1);
  assert.match(stderr, /libwebview\.dll could not be loaded: .*it needs the Microsoft Visual C\+\+ 2015-2022 Redistributable \(x64\): install it from https:\/\/aka\.ms\/vs\/17\/release\/vc_redist\.x64\.exe/);
});

test('without the library the program names it and ends', { timeout: 120_000 }, async () => {
  const dir = install('none', null);
  const { code, stderr } = await run([path.join(dir, 'orven-launcher.exe')]).done;
  assert.equal(code, 1);
  assert.match(stderr, /error while running application: the web-view library .*libwebview\.dll could not be loaded: /);
});

// The shipped steam_api64.dll in resources, as every folder here has it, and no Steam client in
// this prefix: start-up copies it beside the program, the library refuses on its own terms, and
// the window comes up and answers the page's Steam calls from the road without Steam.
test('with the shipped Steam library and no Steam client: the failure road, then the window as usual', { timeout: 120_000 }, async () => {
  const dir = install('steam', process.env.ORVEN_STAND_IN);
  const journalFile = path.join(dir, 'journal.jsonl');
  const started = Date.now();
  const { code, stdout, stderr } = await run([path.join(dir, 'orven-launcher.exe')],
    { ORVEN_STAND_IN_JOURNAL: winPath(journalFile), ORVEN_STAND_IN_PAGE: 'steam', ORVEN_STAND_IN_EXIT_CODE: '0' }).done;
  const took = Date.now() - started;
  assert.equal(code, 0, stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'steam_api64.dll')).equals(fs.readFileSync(path.join(programDir, 'resources', 'steam_api64.dll'))),
    'the shipped library placed beside the program');
  const dll = winPath(path.join(dir, 'steam_api64.dll'));
  for (const line of [`[Steam] Copied steam_api64.dll from resources to ${dll}`, `[Steam] Found steam_api64.dll at ${dll}`,
    '[Steam] Attempting to initialize Steam SDK...']) {
    assert.ok(stdout.split(/\r?\n/).includes(line), `${line} in ${stdout}`);
  }
  const ours = stderr.split(/\r?\n/).filter((l) => l.startsWith('[Steam]'));
  assert.equal(ours.length, 6, stderr);
  assert.equal(ours[0], '[Steam] Failed to initialize: FailedGeneric("Could not determine Steam client install directory.")');
  assert.equal(ours[5], '[Steam] Falling back to steam:// protocols only');

  const journal = readJournal(journalFile);
  assert.ok(journal.some((e) => e.event === 'window' && e.facts.visible), 'the window came up');
  const returns = journal.filter((e) => e.event === 'return');
  const calls = journal.filter((e) => e.event === 'call' && e.binding === '__orven_call');
  const answerTo = (cmd) => {
    const call = calls.find((c) => JSON.parse(c.args[0]).cmd === cmd);
    const answer = returns.find((r) => r.id === call.id);
    return [answer.status, answer.value];
  };
  assert.deepEqual(answerTo('steam_available'), [0, false]);
  assert.deepEqual(answerTo('get_steam_id'), [1, 'Steam not available']);
  assert.deepEqual(answerTo('steam_subscribe'), [1, 'Steam not initialized']);
  assert.ok(took < 60_000, `the program ended after ${took} ms`);
});
