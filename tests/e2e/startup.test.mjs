// The launcher's start against a Steam client slow to answer: the window and its loading screen
// come first, and the page's Steam and Discord calls wait for their connections rather than find
// them missing. Run under xvfb-run.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window } from './launcher.mjs';
import { PLAYER_STEAM_ID, createWorld, readJsonLines } from './world.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const steamLibrary = process.env.ORVEN_FAKE_STEAM;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-e2e-artifacts');
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');
assert.ok(steamLibrary, 'ORVEN_FAKE_STEAM names the Steam stand-in library');

// Longer than the window could ever take to show here, so that it is seen before the answer.
const STEAM_ANSWERS_AFTER_MS = 6000;

let world;
let driver;
let win;
let output;

before(async () => {
  world = await createWorld(launcher, steamLibrary);
  Object.assign(process.env, world.env);
  const script = JSON.parse(fs.readFileSync(world.files.steamScript, 'utf8'));
  script.init = { ...script.init, delay_ms: STEAM_ANSWERS_AFTER_MS };
  fs.writeFileSync(world.files.steamScript, JSON.stringify(script));
  fs.mkdirSync(path.dirname(world.files.settings), { recursive: true });
  fs.writeFileSync(world.files.settings,
    JSON.stringify({ game_path: world.gamePath, mods_path: world.modsPath, steam_path: world.steam, nickname: 'Выживший' }));
  // The program's own lines, in the order it wrote them.
  output = path.join(world.root, 'launcher.log');
  const wrapper = path.join(world.root, 'launcher-logged.sh');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec '${world.program}' "$@" >'${output}' 2>&1\n`);
  fs.chmodSync(wrapper, 0o755);
  driver = await startDriver();
  win = await Window.open(driver, wrapper, artifacts);
});

after(async () => {
  await win?.close();
  await driver?.stop();
  await world?.stop();
  if (process.env.ORVEN_E2E_KEEP) console.log('kept', world?.root);
  else world?.remove();
});

const invokeInPage = (command, args = {}) => win.session.executeAsync(
  `const done = arguments[arguments.length - 1];
   window.__ORVEN__.invoke(arguments[0], arguments[1])
     .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
  [command, args]);

test('the loading screen shows before Steam answers; the page\'s calls wait for the connections', async () => {
  const calls = () => readJsonLines(world.files.steamJournal).map((e) => e.call);
  assert.ok(await win.session.execute('return !!document.querySelector(".loading-screen .loading-logo")'));
  assert.ok(!calls().includes('SteamAPI_ManualDispatch_Init'), 'Steam had answered before the window showed');
  await win.screenshot('startup-loading-before-steam');

  const sent = Date.now();
  const [steamId, discord, available] = await Promise.all([
    invokeInPage('get_steam_id'), invokeInPage('discord_available'), invokeInPage('steam_available')]);
  assert.deepEqual(steamId, { ok: true, value: PLAYER_STEAM_ID });
  assert.deepEqual(available, { ok: true, value: true });
  assert.deepEqual(discord, { ok: true, value: true });
  assert.ok(calls().includes('SteamAPI_ManualDispatch_Init'));
  assert.ok(Date.now() - sent < STEAM_ANSWERS_AFTER_MS + 5000, 'the Steam calls waited for the connection, and no longer');

  // The page's own start goes on as usual once the connection is there.
  await win.waitFor('!document.querySelector(".loading-screen") && !!document.querySelector(".server-card")', 30000,
    'the server list');

  // The library is used from one thread only (the stand-in journals any other as misuse).
  assert.deepEqual(readJsonLines(world.files.steamJournal).filter((e) => e.misuse), []);
});

test('each connection\'s lines keep their order', async () => {
  const lines = fs.readFileSync(output, 'utf8').split('\n');
  const steam = lines.filter((l) => l.startsWith('[Steam]'));
  const order = ['[Steam] Found ', '[Steam] Attempting to initialize Steam SDK...', '[Steam] Initialized successfully'];
  assert.deepEqual(order.map((start) => steam.findIndex((l) => l.startsWith(start))).map((i) => i >= 0), [true, true, true],
    steam.join('\n'));
  const at = order.map((start) => steam.findIndex((l) => l.startsWith(start)));
  assert.deepEqual([...at].sort((a, b) => a - b), at, steam.join('\n'));
  assert.ok(!lines.some((l) => l.includes('Steam not available') || l.includes('Steam not initialized')), lines.join('\n'));
  const discord = lines.filter((l) => l.startsWith('[Discord]'));
  assert.deepEqual(discord.slice(0, 2), ['[Discord] Initializing Discord RPC...', '[Discord] Connected successfully']);
});
