// The player's half of the package round trip, run as an ordinary user (package.test.mjs starts
// it so, on a virtual display of its own): the installed package shows the server list, a
// per-user copy in a folder the player owns is replaced by the update, and one in a folder the
// player cannot write says why and downloads nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window } from '../e2e/launcher.mjs';
import { SERVER_NAME, createWorld, readJsonLines } from '../e2e/world.mjs';
import { endpointRoutes, launcherWrapper, processesOf, waitUntil } from './round_trip.mjs';

const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} is set`);
  return value;
};
const steamLibrary = env('ORVEN_STEAM_LIBRARY');
const routes = env('ORVEN_ROUND_TRIP_ROUTES');
const requestLog = env('ORVEN_ROUND_TRIP_LOG');
const endpoint = env('ORVEN_ROUND_TRIP_ENDPOINT');
const release = env('ORVEN_ROUND_TRIP_RELEASE');
const writable = env('ORVEN_ROUND_TRIP_WRITABLE');
const readOnly = env('ORVEN_ROUND_TRIP_READ_ONLY');
const artifacts = env('ORVEN_ARTIFACT_DIR');

const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const downloads = () => readJsonLines(requestLog).filter((r) => r.path.startsWith('/files/')).length;

describe('the launcher as a player runs it', { concurrency: false }, () => {
  let world;
  let driver;
  before(async () => {
    world = await createWorld('/usr/lib/orven-launcher/orven-launcher', steamLibrary);
    fs.mkdirSync(path.dirname(world.files.settings), { recursive: true });
    fs.writeFileSync(world.files.settings, JSON.stringify({
      game_path: world.gamePath, mods_path: world.modsPath, steam_path: world.steam, nickname: 'Выживший',
    }));
    // The updates come from the round trip's own endpoint, which counts the downloads.
    const deploy = JSON.parse(fs.readFileSync(world.files.deploy, 'utf8'));
    fs.writeFileSync(world.files.deploy, JSON.stringify({ ...deploy, UPDATE_ENDPOINT: endpoint }));
    Object.assign(process.env, world.env);
    driver = await startDriver();
  });
  after(async () => {
    await driver?.stop();
    await world?.stop();
    await world?.remove();
  });

  // Opens `program` through a wrapper that keeps its output; answers the window and the output file.
  async function open(program, name) {
    const { wrapper, output } = launcherWrapper(world.root, name, program);
    return { win: await Window.open(driver, wrapper, artifacts), output };
  }

  test('the installed package shows the server list and knows it is the package', async () => {
    endpointRoutes(routes, {});
    const { win } = await open('/usr/bin/orven-launcher', 'package');
    try {
      await win.waitFor('document.querySelector(".server-card-state.online")', 30000, 'the server online');
      assert.equal(await win.text('.server-card-title'), SERVER_NAME);
      await win.screenshot('package-server-list');
      const ask = (name) => win.session.executeAsync(`const done = arguments[arguments.length - 1];
        window.__ORVEN__.invoke(${JSON.stringify(name)}, {}).then(done, (e) => done('rejected: ' + e));`);
      assert.equal(await ask('plugin:app|bundle_type'), 'deb');
      assert.equal(await ask('plugin:app|version'), '1.0.3');
    } finally {
      await win.close();
    }
  });

  test('a per-user copy in a folder the player owns is replaced by the update, and the new version starts', async () => {
    const program = path.join(writable, 'lib', 'orven-launcher', 'orven-launcher');
    endpointRoutes(routes, { manifest: path.join(release, '1.0.4', 'manifest.json') });
    const before = downloads();
    const { win } = await open(path.join(writable, 'bin', 'orven-launcher'), 'per-user');
    try {
      await win.find('.update-modal', 60000);
      assert.equal(await win.text('.update-version'), 'Версия 1.0.4');
      await win.screenshot('per-user-update-offered');
      await win.click('.update-btn.primary');
      // The new version asks for its own updates as 1.0.4.
      await waitUntil(() => readJsonLines(requestLog).some((r) => r.path === '/api/update/linux/x86_64/1.0.4'),
        120000, 'the new version started');
    } finally {
      await win.close();
      for (const pid of processesOf(program)) process.kill(pid, 'SIGTERM');
    }
    assert.equal(digest(program), digest(path.join(release, '1.0.4', 'orven-launcher-1.0.4-linux-x86_64')));
    assert.equal(downloads(), before + 1);
  });

  test('a per-user copy in a folder the player cannot write says why and downloads nothing', async () => {
    const folder = path.join(readOnly, 'lib', 'orven-launcher');
    endpointRoutes(routes, { manifest: path.join(release, '1.0.4', 'manifest.json') });
    const before = downloads();
    const program = path.join(folder, 'orven-launcher');
    const was = digest(program);
    fs.chmodSync(folder, 0o555);
    const { win } = await open(path.join(readOnly, 'bin', 'orven-launcher'), 'read-only');
    try {
      await win.find('.update-modal', 60000);
      const why = await win.text('.update-blocked');
      await win.screenshot('read-only-update-refused');
      assert.equal(why, `Обновление нельзя установить: у этого пользователя нет права записи в папку ${folder}, ` +
        'где лежит лаунчер. Запустите лаунчер от имени владельца этой папки или установите новую версию заново.');
      assert.equal(await win.session.execute('return document.querySelectorAll(".update-btn.primary").length'), 0);
      await win.clickText('.update-btn', 'Позже');
    } finally {
      await win.close();
      fs.chmodSync(folder, 0o755);
    }
    assert.equal(downloads(), before, 'nothing was downloaded');
    assert.equal(digest(program), was);
  });
});
