// The built launcher as a player uses it, against every stand-in on loopback: first start, the
// server list, the mods, the game, the settings across a restart, the shop and an update.
// Run under xvfb-run; each scenario leaves a screenshot in ORVEN_ARTIFACT_DIR.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { VERSION } from '../support/version.mjs';
import { Window, sleep, topWindows, until } from './launcher.mjs';
import {
  GAME_PORT, MODS, PLAYERS, PRODUCTS, PLAYER_STEAM_ID, SERVER_NAME, SERVER_TIME, START_BALANCE,
  createWorld, readJsonLines,
} from './world.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const steamLibrary = process.env.ORVEN_FAKE_STEAM;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-e2e-artifacts');
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');
assert.ok(steamLibrary, 'ORVEN_FAKE_STEAM names the Steam stand-in library');

const NICKNAME = 'Выживший';

const activities = (world) =>
  readJsonLines(world.files.discordRecord)
    .filter((f) => f.opcode === 1)
    .map((f) => JSON.parse(f.payload))
    .filter((p) => p.cmd === 'SET_ACTIVITY');

describe('a player with the launcher', { concurrency: false }, () => {
  let world;
  let driver;
  let win;

  const settingsFile = () => JSON.parse(fs.readFileSync(world.files.settings, 'utf8'));
  const open = async (program = world.program) => {
    win = await Window.open(driver, program, artifacts);
    return win;
  };
  const restart = async (program) => {
    await win?.close();
    win = null;
    await open(program);
  };
  // A command through the page's own bridge, as the page sends it.
  const invokeInPage = (command, args) => win.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__ORVEN__.invoke(arguments[0], arguments[1])
       .then((value) => done({ ok: true, value }), (value) => done({ ok: false, value }));`,
    [command, args]);
  const passLoading = () => win.waitFor('!document.querySelector(".loading-screen")', 60000, 'the loading screen to end');

  before(async () => {
    world = await createWorld(launcher, steamLibrary, { gameSeconds: 12, steamChainAfter: 8, steamGameAfter: 15 });
    Object.assign(process.env, world.env);
    driver = await startDriver();
  });

  after(async () => {
    await win?.close();
    await driver?.stop();
    await world?.stop();
    // Every launcher process of the suite loaded the Steam stand-in: none may have misused it.
    const misuse = world ? readJsonLines(world.files.steamJournal).filter((e) => e.misuse) : [];
    if (process.env.ORVEN_E2E_KEEP) console.log('kept', world?.root);
    else await world?.remove();
    assert.deepEqual(misuse, [], 'the Steam stand-in journaled misuse');
  });

  test('first start: the loading screen, the nickname dialog, the nickname and the found folders saved', async () => {
    await open();
    // The window may be up before its document has been read (a busy machine): wait for the screen.
    await win.waitFor('document.querySelector(".loading-text")?.textContent === "Загрузка..."', 60000,
      'the loading screen');
    await win.screenshot('01-loading-screen');
    await win.find('.nickname-modal', 60000);
    assert.equal(await win.text('.nickname-title'), 'Добро пожаловать!');
    await win.type('.nickname-input', NICKNAME);
    await win.screenshot('01-nickname-dialog');
    await win.click('.nickname-btn.submit');
    await win.waitFor('!document.querySelector(".nickname-modal")', 60000, 'the dialog to close');

    const settings = settingsFile();
    assert.equal(settings.nickname, NICKNAME);
    assert.equal(settings.game_path, world.gamePath);
    assert.equal(settings.mods_path, world.modsPath);
    assert.equal(settings.steam_path, world.steam);
  });

  test('the server list shows the stand-in server online with its players and the time its keywords carry; Discord shows 0 of 60', async () => {
    await win.waitFor(`document.querySelector(".server-card-state.online")`, 60000, 'the server online');
    assert.equal(await win.text('.server-card-title'), SERVER_NAME);
    const players = await win.text('.server-card-players');
    assert.match(players, new RegExp(`${PLAYERS.length}\\s*/\\s*60`));
    await win.waitFor(`document.querySelector(".online-count")?.textContent === "${PLAYERS.length}"`, 60000,
      'the total in the title bar');
    // The stand-in was asked for its details and its players.
    const kinds = new Set(readJsonLines(world.files.a2sLog).map((d) => d.kind));
    assert.ok(kinds.has('info') && kinds.has('players'), [...kinds].join());
    // The time comes from the server's keywords alone: its rules name none, BattleMetrics lists nothing.
    await win.waitFor(`document.querySelector(".server-card-time")?.textContent === "🕐 ${SERVER_TIME}"`, 60000,
      'the in-game time on the card');
    assert.match(fs.readFileSync(world.files.battlemetricsLog, 'utf8'), /^GET \/servers\?/m);

    const first = activities(world).find((p) => p.args?.activity);
    assert.ok(first, 'a presence was set');
    assert.equal(first.args.activity.state, 'Игроков: 0/60');
    await win.screenshot('02-server-list');
  });

  test('the server page lists its mods, two missing; "Скачать моды (2)" installs both through Steam', async () => {
    await win.click('.server-card');
    await win.waitFor('document.querySelectorAll(".mod-item").length === 2', 60000, 'the two mods');
    const ids = await win.session.execute(
      'return Array.from(document.querySelectorAll(".mod-item"), (e) => e.dataset.workshopId);');
    assert.deepEqual(ids.sort(), MODS.map((m) => m.workshop_id).sort());
    await win.waitFor('document.querySelector(".mods-pill-missing")?.textContent === "2 отсутствует"', 60000,
      'two missing');
    await win.screenshot('03-mods-missing');

    // Every percentage each mod's line shows while Steam downloads it.
    await win.session.execute(`
      window.__modPercents = {};
      new MutationObserver(() => {
        for (const row of document.querySelectorAll('.mod-item')) {
          const shown = row.querySelector('.mod-progress')?.textContent;
          const seen = (window.__modPercents[row.dataset.workshopId] ??= []);
          if (shown && seen.at(-1) !== shown) seen.push(shown);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await win.clickText('.details-download', 'Скачать моды (2)');
    await win.waitFor('document.querySelector(".mods-pill-installed")?.textContent === "2 установлено"', 60000,
      'both mods installed');
    await win.waitFor('!document.querySelector(".details-download")', 60000, 'the download button to go');
    await win.screenshot('03-mods-installed');
    // Steam had each at 2 of 4 MB on one poll: the line said so.
    const percents = await win.session.execute('return window.__modPercents');
    for (const mod of MODS) assert.ok(percents[mod.workshop_id]?.includes('50%'), JSON.stringify(percents));

    for (const mod of MODS) {
      assert.ok(fs.existsSync(path.join(world.modsPath, mod.workshop_id, 'mod.cpp')), mod.workshop_id);
    }
    const journal = fs.readFileSync(world.files.steamJournal, 'utf8');
    for (const mod of MODS) {
      assert.match(journal, new RegExp(`Subscribe[^\\n]*${mod.workshop_id}`), `subscribed ${mod.workshop_id}`);
      assert.match(journal, new RegExp(`Download[^\\n]*${mod.workshop_id}`), `downloaded ${mod.workshop_id}`);
    }
  });

  test('"ИГРАТЬ" asks Steam once; the game comes 15 s later and the page waits for it; no Steam connection until it has ended; presence cleared after', async () => {
    const journalBefore = readJsonLines(world.files.steamJournal).length;
    // Every text the launch button shows from the press on.
    await win.session.execute(`
      window.__launchTexts = [];
      const note = () => {
        const text = document.querySelector(".details-launch")?.textContent;
        if (window.__launchTexts.at(-1) !== text) window.__launchTexts.push(text);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const pressed = Date.now();
    await win.clickText('.details-launch', 'ИГРАТЬ');
    await win.waitFor('document.querySelector(".details-launch")?.textContent === "ЗАПУСК..."', 60000, 'launching');
    // A second press while Steam is busy asks it nothing.
    await win.session.execute('document.querySelector(".details-launch").click()');
    // Steam's launch chain is up: the game is taken as running while Steam prepares it.
    await win.waitFor('document.querySelector(".details-launch")?.textContent === "🎮 В ИГРЕ"', 120000, 'in game');
    // With the game in front nothing on the page moves.
    await win.waitFor('document.documentElement.classList.contains("motion-paused")', 60000, 'the motion to stop');
    assert.deepEqual((await win.motion()).animations.filter((a) => a.state === 'running'), []);
    assert.equal(await win.moves('titlebar-logo'), false, 'the title bar flame holds still');
    // While Steam starts the game the launcher holds no Steam connection.
    const held = () => invokeInPage('steam_mod_status', { workshopId: MODS[0].workshop_id });
    assert.deepEqual(await held(), { ok: false, value: 'Steam not initialized' });
    const framesInGame = activities(world).length;

    const deadline = Date.now() + 120000;
    while (!fs.existsSync(world.files.gameRecord) && Date.now() < deadline) await sleep(200);
    assert.ok(Date.now() - pressed >= 15000, 'the game came no sooner than the stand-in Steam brought it');
    const running = execFileSync('ps', ['-eo', 'comm'], { encoding: 'utf8' });
    assert.match(running, /DayZ_x64\.exe/);
    assert.deepEqual(await held(), { ok: false, value: 'Steam not initialized' });
    assert.equal(await win.text('.details-launch'), '🎮 В ИГРЕ');
    await win.screenshot('04-in-game');
    // The game under the compatibility layer reads its mods through links in its own folder.
    const links = MODS.map((m) => `@${BigInt(m.workshop_id).toString(36)}`);
    const argv = fs.readFileSync(world.files.gameRecord, 'utf8').split('\0').filter(Boolean);
    assert.deepEqual(argv, [
      '-nolauncher',
      '-connect=127.0.0.1',
      `-port=${GAME_PORT}`,
      `-name=${NICKNAME}`,
      `-mod=${links.join(';')}`,
    ]);
    MODS.forEach((m, i) => {
      assert.equal(fs.realpathSync(path.join(world.gamePath, links[i])), path.join(world.modsPath, m.workshop_id));
    });

    await win.waitFor('document.querySelector(".details-launch")?.textContent === "ИГРАТЬ"', 60000,
      'the game to end');
    // Launching, then in game, then back: never "ИГРАТЬ" while Steam was still bringing the game.
    assert.deepEqual(await win.session.execute('return window.__launchTexts'), ['ЗАПУСК...', '🎮 В ИГРЕ', 'ИГРАТЬ']);
    await sleep(500);
    const later = activities(world).slice(framesInGame);
    assert.ok(later.length > 0, 'a presence request after the game');
    assert.ok(!later.at(-1).args?.activity, JSON.stringify(later.at(-1)));
    const status = await invokeInPage('steam_mod_status', { workshopId: MODS[0].workshop_id });
    assert.equal(status.ok, true, JSON.stringify(status));
    assert.equal(status.value.installed, true);

    // Released before Steam was asked (once), the game started through the chain, connected again
    // only after the game had ended.
    const entries = readJsonLines(world.files.steamJournal).slice(journalBefore);
    assert.equal(entries.filter((e) => e.call === 'steam').length, 1, JSON.stringify(entries));
    const calls = entries.map((e) => (e.call === 'steam' || e.call === 'reaper' ? `${e.call} ${e.result}` : e.call));
    const shutdown = calls.indexOf('SteamAPI_Shutdown');
    const asked = calls.indexOf('steam started');
    const ended = calls.indexOf('reaper ended');
    const again = calls.indexOf('SteamInternal_SteamAPI_Init', shutdown);
    assert.ok(shutdown >= 0 && shutdown < asked && asked < calls.indexOf('reaper game started'), JSON.stringify(calls));
    assert.ok(ended > asked && again > ended, JSON.stringify(calls));
    const request = entries.find((e) => e.call === 'steam');
    assert.deepEqual(request.env, { SteamAppId: null, SteamGameId: null });
    assert.deepEqual(request.streams, ['/dev/null', '/dev/null', '/dev/null']);
    await win.screenshot('04-game-ended');
    assert.equal((await win.motion()).paused, false);
    assert.ok(await win.moves('titlebar-logo'), 'the title bar flame moves again');
  });

  test('settings: a folder changed and saved survives a restart', async () => {
    await win.click('.titlebar-back');
    await win.click('.titlebar-settings');
    await win.waitFor(`document.querySelector("#setting-game_path")?.value === ${JSON.stringify(world.gamePath)}`,
      10000, 'the stored game folder');
    const otherMods = path.join(world.root, 'Моды DayZ');
    fs.mkdirSync(otherMods);
    await win.type('#setting-mods_path', otherMods);
    await win.click('.save-btn');
    await win.waitFor('!document.querySelector(".settings")', 60000, 'back to the list');
    assert.equal(settingsFile().mods_path, otherMods);

    await restart();
    await passLoading();
    await win.click('.titlebar-settings');
    await win.waitFor(`document.querySelector("#setting-mods_path")?.value === ${JSON.stringify(otherMods)}`,
      10000, 'the changed folder after the restart');
    assert.equal(await win.session.execute('return document.querySelector("#setting-nickname")?.value'), NICKNAME);
    assert.equal(await win.session.execute('return !!document.querySelector(".nickname-modal")'), false);
    await win.screenshot('05-settings-after-restart');
    await win.click('.titlebar-back');
  });

  test('shop: a purchase lowers the balance and the history shows it', async () => {
    await win.click('.social-shop');
    // The shop view is part of every build this suite runs on: no balance is a broken shop.
    await win.find('.balance-amount', 60000).catch(async (error) => {
      await win.screenshot('06-shop');
      throw error;
    });
    const product = PRODUCTS[0];
    await win.waitFor(`Number(document.querySelector(".balance-amount")?.textContent.replace(/[^\\d]/g, "")) === ${START_BALANCE}`,
      10000, 'the starting balance');
    await win.findByText('.product-card', product.name);
    await win.screenshot('06-shop');
    await win.clickText('.product-card button', 'Купить');
    await win.click('.shop-btn-confirm');
    const left = START_BALANCE - product.price;
    await win.waitFor(`Number(document.querySelector(".balance-amount")?.textContent.replace(/[^\\d]/g, "")) === ${left}`,
      10000, 'the lowered balance');
    assert.equal(world.shop.state.users.find((u) => u.steam_id === PLAYER_STEAM_ID).balance, left);
    await win.clickText('.shop-tab', 'История');
    await win.findByText('.shop-content', product.name);
    await win.screenshot('06-shop-history');
  });

  test('admin: an account without a registration time shows no date; the product dialog\'s lists and number field are light on dark, the open list too', async () => {
    await win.click('.admin-btn');
    await win.find('.admin-stats', 60000);
    assert.equal(await win.text('.admin-user-date'), 'Регистрация: —');
    await win.clickText('.admin-tab', 'Товары');
    await win.click('.admin-btn-add');
    await win.find('.admin-dialog select[name=type]');
    const controls = await win.session.execute(`return Array.from(
      document.querySelectorAll('.admin-dialog select, .admin-dialog option, .admin-dialog input[type=number]'),
      (e) => ({ what: e.tagName + ' ' + (e.name || e.textContent), scheme: getComputedStyle(e).colorScheme }));`);
    assert.equal(controls.length, 9);
    // The engine draws the lists and the spin buttons itself, dark only in the dark scheme.
    for (const c of controls) assert.equal(c.scheme, 'dark', c.what);
    await win.screenshot('08-admin-product-dialog');
    const closed = win.screen('08-admin-product-dialog-screen', await win.placeOnScreen('.admin-dialog select[name=type]'));
    assert.ok(closed.mean < 100 && closed.bright > 0, `the closed list: ${JSON.stringify(closed)}`);

    // The open list is a window of its own over the page: what the screen shows there is dark,
    // with light text.
    const before = new Set(topWindows().map((w) => w.id));
    await win.clickOnScreen('.admin-dialog select[name=type]');
    const list = await until(() => topWindows().find((w) => !before.has(w.id) && w.width > 50 && w.height > 50),
      'the open list');
    const shown = await until(() => {
      const seen = win.screen('08-admin-open-list', list);
      return seen.bright > 0 && seen;  // painted: its text is there
    }, 'the open list painted');
    assert.ok(shown.mean < 100 && shown.bright < 0.4, JSON.stringify({ list, shown }));
    await win.press('\uE00C');
  });

  test('a Linux update: a badly signed program leaves the launcher as it was; a signed one replaces it and starts', async () => {
    const variant = process.env.ORVEN_UPDATE_LAUNCHER;
    const secret = process.env.ORVEN_UPDATE_SECRET_KEY;
    const standIn = process.env.ORVEN_UPDATE_STAND_IN;
    const minisign = process.env.ORVEN_MINISIGN || 'minisign';
    assert.ok(variant && secret && standIn, 'the launcher that trusts the build tree\'s update key, its secret key and the release stand-in');
    const program = world.addProgram(variant);
    const ran = path.join(path.dirname(program), 'updated-program-ran.json');
    // The new release: the stand-in program, padded so the download takes several pieces (the
    // loader ignores what follows the program's own contents).
    const release = path.join(world.root, 'orven-launcher-1.0.4');
    fs.writeFileSync(release, Buffer.concat([fs.readFileSync(standIn), crypto.randomBytes(3 << 20)]));
    const sign = (key) => {
      execFileSync(minisign, ['-S', '-s', key, '-m', release, '-x', `${release}.minisig`, '-t', 'version:1.0.4'],
        { stdio: 'ignore' });
      return fs.readFileSync(`${release}.minisig`).toString('base64');
    };
    // Paced by default, so the page has time to draw the bar between pieces.
    const offer = (signature, pace = { piece: 65536, pause: 0.03 }) => fs.writeFileSync(world.files.updateRoutes, JSON.stringify({
      [`/api/update/linux/x86_64/${VERSION}`]: {
        body: JSON.stringify({
          version: '1.0.4',
          notes: 'Новая версия лаунчера',
          pub_date: '2026-12-01T10:00:00+03:00',
          platforms: {
            'windows-x86_64': { url: `http://127.0.0.1:${world.ports.update}/files/setup.exe`, signature },
            'linux-x86_64': { url: `http://127.0.0.1:${world.ports.update}/files/orven-launcher`, signature },
          },
        }),
      },
      '/files/orven-launcher': { body_file: release, ...pace },
    }));
    // Records every percentage the dialog shows, and the dialog's log lines in their order.
    const watchProgress = () => win.session.execute(`
      window.__percents = [];
      window.__logged = [];
      for (const level of ['log', 'error']) {
        const write = console[level].bind(console);
        console[level] = (...parts) => { window.__logged.push(String(parts[0])); write(...parts); };
      }
      new MutationObserver(() => {
        const p = document.querySelector('.update-progress-text');
        if (p && window.__percents.at(-1) !== p.textContent) window.__percents.push(p.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const accept = async (shot) => {
      await win.find('.update-modal', 60000);
      assert.equal(await win.text('.update-version'), 'Версия 1.0.4');
      await win.screenshot(shot);
      await watchProgress();
      await win.click('.update-btn.primary');
    };
    const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
    const before = digest(program);
    const mode = fs.statSync(program).mode;

    const stranger = path.join(world.root, 'stranger');
    execFileSync(minisign, ['-G', '-W', '-f', '-p', `${stranger}.pub`, '-s', `${stranger}.key`], { stdio: 'ignore' });
    offer(sign(`${stranger}.key`));
    await restart(program);
    await accept('07-update-bad-signature-offered');
    const refused = await win.find('.update-error', 60000).then(() => win.text('.update-error'));
    await win.screenshot('07-update-bad-signature');
    assert.equal(refused, 'Ошибка обновления: The signature was created with a different key than the one provided');
    const percents = await win.session.execute('return window.__percents');
    const logged = await win.session.execute('return window.__logged');
    // The bar moved while the program came; the answer follows the last progress message.
    assert.ok(percents.some((p) => Number.parseInt(p, 10) > 0), JSON.stringify(percents));
    const finished = logged.indexOf('Download finished');
    assert.ok(finished >= 0 && finished < logged.indexOf('Update error:'), JSON.stringify(logged));
    assert.equal(digest(program), before, 'a refused update leaves the program file byte-for-byte');
    assert.ok(!fs.existsSync(ran));
    const asked = readJsonLines(world.files.updateLog).map((r) => r.path);
    assert.ok(asked.includes(`/api/update/linux/x86_64/${VERSION}`), JSON.stringify(asked));
    assert.ok(!asked.some((p) => p.includes('windows')), JSON.stringify(asked));

    // A download that stops after its first piece: within a minute the call fails, the error
    // shows and the buttons are back; the program file is untouched.
    offer(sign(secret), { piece: 65536, pause: 300 });
    await restart(program);
    await accept('07-update-stalled-offered');
    const started = Date.now();
    const stalled = await win.find('.update-error', 60000).then(() => win.text('.update-error'));
    await win.find('.update-btn.primary', 60000);
    await win.screenshot('07-update-stalled');
    assert.ok(Date.now() - started < 60000, `${Date.now() - started} ms`);
    assert.equal(stalled, 'Ошибка обновления: the update download stalled: nothing arrived for 30 s');
    assert.equal(digest(program), before);

    offer(sign(secret));
    await restart(program);
    await accept('07-update-offered');
    // The launcher puts the new program in its own place, starts it with its own arguments
    // and ends.
    const deadline = Date.now() + 60000;
    while (!fs.existsSync(ran) && Date.now() < deadline) await sleep(200);
    assert.deepEqual(JSON.parse(fs.readFileSync(ran, 'utf8')), ['--automation']);
    assert.equal(digest(program), digest(release));
    assert.equal(fs.statSync(program).mode, mode);
    const fetched = readJsonLines(world.files.updateLog).filter((r) => r.path === '/files/orven-launcher');
    assert.equal(fetched.length, 3);
    await win.close();
    win = null;
  });
});
