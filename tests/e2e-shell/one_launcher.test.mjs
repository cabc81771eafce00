// One launcher per home: a second start brings the running window to the front and ends before
// it touches Steam, Discord or the settings; a launcher that was killed holds back no later
// start. Under a window manager, with no desktop session bus. Run under xvfb-run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from './webdriver.mjs';
import { Window, startWindowManager, until } from '../e2e/launcher.mjs';
import { createWorld, readJsonLines } from '../e2e/world.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const steamLibrary = process.env.ORVEN_FAKE_STEAM;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-e2e-artifacts');
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');
assert.ok(steamLibrary, 'ORVEN_FAKE_STEAM names the Steam stand-in library');

const xprop = (...args) => execFileSync('xprop', args, { encoding: 'utf8' });
const windowId = (text) => Number.parseInt(/0x[0-9a-f]+/i.exec(text)?.[0] ?? 'NaN', 16);

// The top-level windows the window manager keeps, each with its program's class and pid.
function managedWindows() {
  const list = xprop('-root', '_NET_CLIENT_LIST');
  return (list.match(/0x[0-9a-f]+/gi) ?? []).map((id) => {
    const props = xprop('-id', id, 'WM_CLASS', '_NET_WM_PID', '_NET_WM_STATE');
    return {
      id: Number.parseInt(id, 16),
      launcher: /"orven-launcher"/i.test(props),
      pid: Number(/_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(props)?.[1]),
      hidden: /_NET_WM_STATE_HIDDEN/.test(props),
    };
  });
}
const launcherWindows = () => managedWindows().filter((w) => w.launcher);
const activeWindow = () => windowId(xprop('-root', '_NET_ACTIVE_WINDOW'));

// The program started again by hand, as a player would from the menu: its status and output.
function startAgain(program) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second start did not end: ${output}`));
    }, 60000);
    child.once('error', reject);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, output });
    });
  });
}

describe('one launcher per home', { concurrency: false }, () => {
  let world;
  let wm;
  let driver;
  let win;
  const steamInits = () =>
    readJsonLines(world.files.steamJournal).filter((e) => e.call === 'SteamInternal_SteamAPI_Init').length;
  const handshakes = () => readJsonLines(world.files.discordRecord).filter((f) => f.opcode === 0).length;
  const invoke = (command, args = {}) => win.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__ORVEN__.invoke(arguments[0], arguments[1])
       .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
    [command, args]);

  before(async () => {
    world = await createWorld(launcher, steamLibrary);
    Object.assign(process.env, world.env);
    // A player who has been here before: the page's own start saves nothing.
    fs.mkdirSync(path.dirname(world.files.settings), { recursive: true });
    fs.writeFileSync(world.files.settings, JSON.stringify(
      { game_path: world.gamePath, mods_path: world.modsPath, steam_path: world.steam, nickname: 'Выживший' }));
    // No desktop session bus: the claim must hold without one.
    delete process.env.DBUS_SESSION_BUS_ADDRESS;
    wm = await startWindowManager();
    driver = await startDriver();
  });

  after(async () => {
    await win?.close();
    await driver?.stop();
    wm?.kill();
    await world?.stop();
    if (process.env.ORVEN_E2E_KEEP) console.log('kept', world?.root);
    else await world?.remove();
  });

  test('a second start brings the minimized first window back and ends, touching nothing', async () => {
    win = await Window.open(driver, world.program, artifacts);
    await until(() => steamInits() === 1 && handshakes() === 1, 'the first launcher\'s Steam and Discord');
    const [first] = await until(() => (launcherWindows().length === 1 ? launcherWindows() : null), 'the first window');
    assert.deepEqual(await invoke('save_nickname', { nickname: 'Alice' }), { ok: true, value: true });
    const settings = { game_path: world.gamePath, mods_path: world.modsPath, steam_path: world.steam, nickname: 'Alice' };

    await win.session.cmd('POST', '/window/minimize', {});
    await win.waitFor('document.visibilityState === "hidden"', 10000, 'the first window to be minimized');

    const second = await startAgain(world.program);
    assert.deepEqual({ code: second.code, signal: second.signal }, { code: 0, signal: null }, second.output);
    assert.match(second.output, /\[Shell\] the launcher runs already: its window comes to the front/);
    assert.doesNotMatch(second.output, /\[Steam\]|\[Discord\]/);

    await win.waitFor('document.visibilityState === "visible"', 10000, 'the first window to be restored');
    await until(() => activeWindow() === first.id, 'the first window to be the active one', 10000);
    await win.screenshot('one-launcher-raised');
    const windows = launcherWindows();
    assert.equal(windows.length, 1, JSON.stringify(windows));
    assert.equal(windows[0].pid, first.pid);
    assert.equal(windows[0].hidden, false);
    assert.equal(steamInits(), 1);
    assert.equal(handshakes(), 1);
    assert.deepEqual(JSON.parse(fs.readFileSync(world.files.settings, 'utf8')), settings);
    assert.deepEqual(await invoke('get_settings'), { ok: true, value: settings });
  });

  test('a launcher that was killed holds back no later start', async () => {
    const [first] = launcherWindows();
    process.kill(first.pid, 'SIGKILL');
    await until(() => launcherWindows().length === 0, 'the killed launcher\'s window to go');
    await win.close();
    win = null;
    // Its lock file and endpoint stay behind, as a crash leaves them.
    const claims = path.join(world.env.XDG_RUNTIME_DIR, 'OrvenLauncher');
    assert.deepEqual(fs.readdirSync(claims).map((n) => path.extname(n)).sort(), ['.lock', '.socket']);

    win = await Window.open(driver, world.program, artifacts);
    await until(() => steamInits() === 2, 'the new launcher\'s Steam');
    const windows = await until(() => (launcherWindows().length === 1 ? launcherWindows() : null), 'the new window');
    assert.notEqual(windows[0].pid, first.pid);
    assert.equal((await invoke('get_settings')).value.nickname, 'Alice');
  });

  test('a launcher started again as soon as its window closed comes up, as after a restart', async () => {
    const [before] = launcherWindows();
    await win.close();
    win = await Window.open(driver, world.program, artifacts);
    const windows = await until(() => (launcherWindows().length === 1 ? launcherWindows() : null), 'the new window');
    assert.notEqual(windows[0].pid, before.pid);
    assert.equal((await invoke('get_settings')).value.nickname, 'Alice');
  });
});
