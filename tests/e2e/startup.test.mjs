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

let world;
let gate;
let driver;
let win;
let output;

before(async () => {
  world = await createWorld(launcher, steamLibrary);
  Object.assign(process.env, world.env);
  const script = JSON.parse(fs.readFileSync(world.files.steamScript, 'utf8'));
  // The Steam client answers the init only once the test opens this gate.
  gate = path.join(world.root, 'steam-may-answer');
  script.init = { ...script.init, gate };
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
  else await world?.remove();
});

// Sends the calls from inside the page without waiting; their answers collect in the page.
const send = (commands) => win.session.execute(
  `window.__answers = {};
   for (const c of arguments[0]) window.__ORVEN__.invoke(c, {})
     .then((value) => (window.__answers[c] = { ok: true, value }), (value) => (window.__answers[c] = { ok: false, value }));`,
  [commands]);
const answers = () => win.session.execute('return window.__answers;');

test('the loading screen shows before Steam answers; the page\'s calls wait for their connection', async () => {
  const calls = () => readJsonLines(world.files.steamJournal).map((e) => e.call);
  assert.ok(await win.session.execute('return !!document.querySelector(".loading-screen .loading-logo")'));
  assert.ok(!calls().includes('SteamAPI_ManualDispatch_Init'), 'Steam had answered before the window showed');
  await win.screenshot('startup-loading-before-steam');

  await send(['get_steam_id', 'steam_available', 'discord_available']);
  // Discord does not wait for Steam; the Steam calls wait for the connection, not answer without.
  await win.waitFor('window.__answers.discord_available', 30000, 'the Discord answer');
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepEqual(await answers(), { discord_available: { ok: true, value: true } });

  fs.writeFileSync(gate, '');
  await win.waitFor('window.__answers.get_steam_id && window.__answers.steam_available', 30000, 'the Steam answers');
  assert.deepEqual(await answers(), {
    discord_available: { ok: true, value: true },
    get_steam_id: { ok: true, value: PLAYER_STEAM_ID },
    steam_available: { ok: true, value: true },
  });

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
