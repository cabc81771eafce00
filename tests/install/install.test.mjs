// `cmake --install` of the build tree into a fresh prefix (with a blank in its path, as a home
// folder may have): the program and its resources, the command in bin/, a desktop entry the
// desktop's own checker accepts, the icons of every hicolor size, the shipped Steam library; then
// the installed command, in a folder the player cannot write and with no Steam client, started on
// the virtual display against the stand-ins on loopback, shows the server list and takes the
// steam:// roads. Run under xvfb-run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window, sleep } from '../e2e/launcher.mjs';
import { MODS, SERVER_NAME, createWorld } from '../e2e/world.mjs';

const build = process.env.ORVEN_BUILD_DIR;
const source = process.env.ORVEN_SOURCE_DIR;
const cmake = process.env.ORVEN_CMAKE || 'cmake';
const steamLibrary = process.env.ORVEN_STEAM_LIBRARY;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-install-artifacts');
assert.ok(build && source && steamLibrary, 'ORVEN_BUILD_DIR, ORVEN_SOURCE_DIR and ORVEN_STEAM_LIBRARY are set');

const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];

// The keys of a desktop entry's [Desktop Entry] group.
function desktopEntry(file) {
  const keys = {};
  let inGroup = false;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('[')) inGroup = line === '[Desktop Entry]';
    else if (inGroup && line.includes('=')) keys[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return keys;
}

// The program an Exec value starts: string escapes first, then one quoted argument.
function execProgram(exec) {
  const text = exec.replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r' }[c] ?? c));
  const m = text.match(/^"((?:[^"\\]|\\.)*)"/);
  return m ? m[1].replace(/\\(.)/g, '$1') : text.split(' ')[0];
}

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${file} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('the launcher installed with cmake --install', { concurrency: false }, () => {
  let root;
  let prefix;
  let home;

  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-install-'));
    prefix = path.join(root, 'my prefix');
    execFileSync(cmake, ['--install', build, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'inherit'] });
    home = path.join(prefix, 'lib', 'orven-launcher');
  });

  after(() => {
    if (process.env.ORVEN_E2E_KEEP) console.log('kept', root);
    else fs.rmSync(root, { recursive: true, force: true });
  });

  test('the program, its resources and the command in bin/', () => {
    const program = path.join(home, 'orven-launcher');
    fs.accessSync(program, fs.constants.X_OK);
    const source_resources = path.join(source, 'resources');
    for (const name of fs.readdirSync(source_resources)) {
      assert.deepEqual(fs.readFileSync(path.join(home, 'resources', name)),
        fs.readFileSync(path.join(source_resources, name)), name);
    }
    const command = path.join(prefix, 'bin', 'orven-launcher');
    assert.ok(fs.lstatSync(command).isSymbolicLink(), 'bin/orven-launcher is a link');
    assert.equal(fs.realpathSync(command), fs.realpathSync(program));
  });

  test('the desktop entry is valid and starts the installed command', () => {
    const file = path.join(prefix, 'share', 'applications', 'orven-launcher.desktop');
    const check = spawnSync('desktop-file-validate', [file], { encoding: 'utf8' });
    assert.equal(check.error, undefined, 'desktop-file-validate runs (Debian desktop-file-utils)');
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.equal(check.stdout + check.stderr, '', 'no hints or warnings either');
    const entry = desktopEntry(file);
    assert.equal(entry.Type, 'Application');
    assert.equal(entry.Name, 'ORVEN Launcher');
    assert.match(entry.Comment, /^[А-Яа-яЁё]/, 'the comment is Russian');
    assert.equal(entry.Icon, 'orven-launcher');
    assert.ok(entry.Categories.split(';').includes('Game'), entry.Categories);
    assert.equal(execProgram(entry.Exec), path.join(prefix, 'bin', 'orven-launcher'));
  });

  test('an icon in every hicolor size, of that size', () => {
    for (const size of ICON_SIZES) {
      const icon = path.join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', 'orven-launcher.png');
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }
  });

  test('the program has the shipped Steam library and steam_appid.txt beside it and in its resources', () => {
    const shipped = fs.readFileSync(steamLibrary);
    for (const file of [path.join(home, 'libsteam_api.so'), path.join(home, 'resources', 'libsteam_api.so')]) {
      assert.ok(fs.readFileSync(file).equals(shipped), `${file} is the shipped library`);
    }
    assert.equal(fs.readFileSync(path.join(home, 'steam_appid.txt'), 'utf8'), '221100');
  });

  test('from a folder the player cannot write, with no Steam client: the failure road, the server list, the steam:// links', async () => {
    const world = await createWorld(path.join(home, 'orven-launcher'), steamLibrary);
    // The program started through a wrapper that keeps its output; the system opener records links.
    const bin = path.join(world.root, 'bin');
    fs.mkdirSync(bin);
    const output = path.join(world.root, 'launcher');
    const opened = path.join(world.root, 'opened');
    const wrapper = path.join(bin, 'launcher');
    const quote = (s) => `'${s.replace(/'/g, `'\\''`)}'`;
    fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${quote(path.join(prefix, 'bin', 'orven-launcher'))} "$@" >${quote(output + '.out')} 2>${quote(output + '.err')}\n`);
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >>${quote(opened)}\n`);
    for (const f of ['launcher', 'xdg-open']) fs.chmodSync(path.join(bin, f), 0o755);
    const locked = [home, path.join(home, 'resources')];
    const savedPath = process.env.PATH;
    let driver;
    let win;
    try {
      fs.mkdirSync(path.dirname(world.files.settings), { recursive: true });
      fs.writeFileSync(world.files.settings, JSON.stringify({
        game_path: world.gamePath, mods_path: world.modsPath, steam_path: world.steam, nickname: 'Выживший',
      }));
      Object.assign(process.env, world.env, { PATH: `${bin}:${savedPath}` });
      for (const dir of locked) fs.chmodSync(dir, 0o555);
      driver = await startDriver();
      win = await Window.open(driver, wrapper, artifacts);
      await win.waitFor('document.querySelector(".server-card-state.online")', 30000, 'the server online');
      assert.equal(await win.text('.server-card-title'), SERVER_NAME);
      await win.screenshot('installed-without-steam');
      const available = await win.session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__ORVEN__.invoke('steam_available', {}).then(done, (e) => done('rejected: ' + e));`);
      assert.equal(available, false);

      // Without Steam the page has no "Steam" row and downloads through steam:// links.
      await win.click('.server-card');
      await win.waitFor('document.querySelectorAll(".mod-item").length === 2', 15000, 'the two mods');
      await win.clickText('.details-download', 'Скачать моды (2)');
      const deadline = Date.now() + 20000;
      while (!(fs.existsSync(opened) && fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean).length >= 2)) {
        assert.ok(Date.now() < deadline, 'two steam:// links opened');
        await sleep(100);
      }
      assert.deepEqual(fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean).sort(),
        MODS.map((m) => `steam://subscribe/${m.workshop_id}`).sort());
      await win.screenshot('installed-without-steam-links');

      const out = fs.readFileSync(`${output}.out`, 'utf8').split('\n');
      const err = fs.readFileSync(`${output}.err`, 'utf8').split('\n').filter((l) => l.startsWith('[Steam]'));
      const dll = path.join(home, 'libsteam_api.so');
      for (const line of [`[Steam] libsteam_api.so already exists at ${dll}`, `[Steam] Found libsteam_api.so at ${dll}`,
        '[Steam] Attempting to initialize Steam SDK...']) {
        assert.ok(out.includes(line), `${line} in ${out.join('\n')}`);
      }
      assert.deepEqual(out.filter((l) => /^\[Steam\] (Copied|Created)/.test(l)), [], 'nothing needed placing');
      assert.deepEqual(err, [
        `[Steam] Failed to initialize: FailedGeneric("Failed to load module '${world.home}/.steam/sdk64/steamclient.so'")`,
        '[Steam] This may be due to:',
        '[Steam] 1. Wrong version of steam_api64.dll (need from Steam SDK, not DayZ Tools)',
        '[Steam] 2. Steam client not running',
        '[Steam] 3. DLL not in correct location',
        '[Steam] Falling back to steam:// protocols only',
      ]);
    } finally {
      await win?.close();
      await driver?.stop();
      for (const dir of locked) fs.chmodSync(dir, 0o755);
      process.env.PATH = savedPath;
      await world.stop();
      await world.remove();
    }
  });
});
