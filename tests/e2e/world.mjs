// A player's machine on loopback: a fresh home with a Steam folder holding the game's stand-in,
// the program in a folder of its own with the Steam stand-in in its resources, and every remote
// service it talks to running on 127.0.0.1. Shared by the end-to-end suite and scripts/demo.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { removeHome } from './home.mjs';
import { createShopService } from '../peers/shop_service/shop_service.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const peers = path.join(here, '..', 'peers');

export const SERVER_NAME = 'ОРВЕН #1';
export const GAME_PORT = 2302;
export const PLAYER_STEAM_ID = '76561198000000042';
export const MODS = [
  { workshop_id: '3000000001', name: 'ORVEN pack v1' },
  { workshop_id: '1559212036', name: 'Community Framework' },
];
export const PLAYERS = ['Бродяга', 'Сталкер', 'Лесник'];
// The in-game time, as a DayZ server states it: at the end of its keywords, never in its rules.
export const SERVER_TIME = '14:05';
export const PRODUCTS = [
  { id: 1, code: 'kit_start', name: 'Стартовый набор', description: 'Рюкзак, нож, фляга', price: 150,
    type: 'item', image: '', active: true, data: {} },
];
export const START_BALANCE = 1000;

// Starts a peer and resolves once it printed the line that says it listens.
export function startPeer(program, args, readyPattern, env = {}) {
  const child = spawn(program, args, {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, ...env },
  });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${path.basename(args[0])} did not start`)), 40000);
    child.once('exit', (code) => reject(new Error(`${path.basename(args[0])} ended with ${code}`)));
    lines.on('line', (line) => {
      const m = line.match(readyPattern);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        child,
        port: m[1] ? Number(m[1]) : undefined,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            child.once('exit', () => done());
            child.stdin.end();
            child.kill('SIGTERM');
          }),
      });
    });
  });
}

function writeJson(file, value) {
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
}

// The fake Steam client: both mods download in a few frames and land in the mods folder.
function steamScript(modsPath, journal, appRunning) {
  const items = {};
  for (const mod of MODS) {
    items[mod.workshop_id] = {
      state: 0,
      folder: path.join(modsPath, mod.workshop_id),
      time_stamp: 1700000000,
      timeline: {
        start: 'download',
        steps: [
          { frames: 1, state: 1 | 16, downloaded: 0, total: 4 << 20 },
          // Half-way for two frames: a poll whose ticks overlap on a busy machine still sees it.
          { frames: 1, state: 1 | 16, downloaded: 2 << 20, total: 4 << 20 },
          { frames: 2, state: 1 | 4, downloaded: 4 << 20, total: 4 << 20, size: 4 << 20,
            create_folder: true, mod_cpp: `name = "${mod.name}";\nversion = "1.0";\n` },
        ],
      },
    };
  }
  return { steam_id: PLAYER_STEAM_ID, journal, app_running_file: appRunning, items };
}

/**
 * Builds the machine and starts the services. `launcher` is the built program; it is copied
 * into the program folder so the Steam library can sit in resources beside it.
 * `options.gameSeconds`: how long the game stand-in runs as DayZ_x64.exe;
 * `options.steamChainAfter`, `options.steamGameAfter`: seconds from the request to Steam's launch
 * chain and to the game.
 */
export async function createWorld(launcher, steamLibrary, options = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-player-'));
  const home = path.join(root, 'home');
  const steam = path.join(home, '.local', 'share', 'Steam');
  const gamePath = path.join(steam, 'steamapps', 'common', 'DayZ');
  const modsPath = path.join(steam, 'steamapps', 'workshop', 'content', '221100');
  const program = path.join(root, 'program');
  const run = path.join(root, 'run');
  const logs = path.join(root, 'logs');
  for (const dir of [gamePath, modsPath, path.join(program, 'resources'), run, logs,
    path.join(home, '.config'), path.join(home, '.cache'), path.join(home, '.local', 'share')]) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  }
  // The Steam program's stand-in starts the game's, as the client does under its compatibility layer.
  fs.copyFileSync(path.join(peers, 'steam', 'steam.sh'), path.join(steam, 'steam.sh'));
  fs.chmodSync(path.join(steam, 'steam.sh'), 0o755);
  fs.copyFileSync(path.join(peers, 'dayz', 'DayZ_BE.exe'), path.join(gamePath, 'DayZ_BE.exe'));
  fs.chmodSync(path.join(gamePath, 'DayZ_BE.exe'), 0o755);
  const programFile = path.join(program, path.basename(launcher));
  fs.copyFileSync(launcher, programFile);
  fs.chmodSync(programFile, 0o755);
  const launcherResources = path.join(path.dirname(launcher), 'resources');
  if (fs.existsSync(launcherResources)) fs.cpSync(launcherResources, path.join(program, 'resources'), { recursive: true });
  fs.copyFileSync(steamLibrary, path.join(program, 'resources', path.basename(steamLibrary)));

  const files = {
    steamJournal: path.join(logs, 'steam.jsonl'),
    steamAppRunning: path.join(run, 'steam-app-running'),
    steamScript: path.join(root, 'steam-script.json'),
    discordRecord: path.join(logs, 'discord.jsonl'),
    a2sLog: path.join(logs, 'a2s.jsonl'),
    battlemetricsLog: path.join(logs, 'battlemetrics.log'),
    updateRoutes: path.join(root, 'update-routes.json'),
    updateLog: path.join(logs, 'update.jsonl'),
    gameRecord: path.join(logs, 'game-args'),
    deploy: path.join(root, 'deploy.json'),
    settings: path.join(home, '.config', 'OrvenLauncher', 'settings.json'),
  };
  writeJson(files.steamScript, steamScript(modsPath, files.steamJournal, files.steamAppRunning));
  writeJson(files.updateRoutes, {});
  fs.writeFileSync(files.discordRecord, '');

  const stops = [];
  const started = async (peer) => {
    stops.push(peer.stop);
    return peer;
  };
  try {
    const a2sScenario = path.join(root, 'a2s.json');
    writeJson(a2sScenario, {
      info: {
        name: SERVER_NAME, map: 'enoch', players: PLAYERS.length, max_players: 60, app_id: 0,
        extra: {
          port: GAME_PORT, steam_id: '90176321554132999', game_id: 221100,
          keywords: `battleye,no3rd,privHive,shard,lqs0,etm4.000000,entm6.000000,mod,${SERVER_TIME}`,
        },
      },
      players: { list: PLAYERS.map((name, i) => ({ name, score: i, duration: 600 + i })) },
      rules: { pairs: [['allowedBuild', '0'], ['dedicated', '1'], ['island', 'enoch'], ['language', '65545'],
        ['platform', 'win'], ['requiredBuild', '0'], ['requiredVersion', '129'], ['timeLeft', '15']] },
    });
    const a2s = await started(await startPeer('python3',
      [path.join(peers, 'a2s', 'a2s_server.py'), '--log', files.a2sLog, a2sScenario], /^PORT (\d+)/));
    const bmScenario = path.join(root, 'battlemetrics.json');
    writeJson(bmScenario, { body: { data: [] } });
    const battlemetrics = await started(await startPeer('python3',
      [path.join(peers, 'battlemetrics', 'battlemetrics_server.py'), '--log', files.battlemetricsLog, bmScenario],
      /^PORT (\d+)/));
    const update = await started(await startPeer('python3',
      [path.join(peers, 'update', 'update_server.py'), '--routes', files.updateRoutes, '--log', files.updateLog],
      /^PORT (\d+)/));
    await started(await startPeer('python3',
      [path.join(peers, 'discord', 'discord_ipc_peer.py'), '--socket', path.join(run, 'discord-ipc-0'),
        '--record', files.discordRecord], /^READY/));
    // The player also looks after the shop; the service knows no registration time for them.
    const shop = createShopService({
      users: [{ steam_id: PLAYER_STEAM_ID, nickname: 'Выживший', balance: START_BALANCE }],
      products: PRODUCTS,
      admins: [PLAYER_STEAM_ID],
      origins: ['*'],
    });
    const shopPort = await shop.listen(0);
    stops.push(() => shop.close());

    writeJson(files.deploy, {
      BATTLEMETRICS_URL: `http://127.0.0.1:${battlemetrics.port}`,
      SHOP_API_URL: `http://127.0.0.1:${shopPort}`,
      ADMIN_STEAM_IDS: [PLAYER_STEAM_ID],
      UPDATE_ENDPOINT: `http://127.0.0.1:${update.port}/api/update/{{target}}/{{arch}}/{{current_version}}`,
      COMMUNITY_PAGE_URL: `http://127.0.0.1:${battlemetrics.port}/community`,
      DISCORD_INVITE_URL: `http://127.0.0.1:${battlemetrics.port}/discord`,
      INFO_CARDS: [1, 2, 3, 4].map((n) => ({ url: `http://127.0.0.1:${battlemetrics.port}/sharedfiles/filedetails/?id=300000010${n}` })),
      BUILTIN_SERVERS: [{
        id: 1,
        name: SERVER_NAME,
        ip: '127.0.0.1',
        port: GAME_PORT,
        queryPort: a2s.port,
        map: 'Livonia',
        description: 'Сервер стенда: все службы на этой машине.',
        image: '/background.png',
        mods: MODS,
      }],
    });

    const env = {
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_RUNTIME_DIR: run,
      ORVEN_DEPLOY_FILE: files.deploy,
      ORVEN_FAKE_STEAM_SCRIPT: files.steamScript,
      STEAM_STANDIN_JOURNAL: files.steamJournal,
      STEAM_STANDIN_APP_RUNNING: files.steamAppRunning,
      DAYZ_STANDIN_RECORD: files.gameRecord,
      DAYZ_STANDIN_SECONDS: String(options.gameSeconds ?? 8),
      // As a real client does it: its launch chain a while after the request, the game later.
      STEAM_STANDIN_CHAIN_AFTER: String(options.steamChainAfter ?? 0),
      STEAM_STANDIN_GAME_AFTER: String(options.steamGameAfter ?? 0),
      // The software path paints the window under Xvfb.
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    };

    return {
      root, home, steam, gamePath, modsPath, program: programFile, files, env, shop,
      ports: { a2s: a2s.port, battlemetrics: battlemetrics.port, update: update.port, shop: shopPort },
      // Another build of the program, beside the first, sharing its resources.
      addProgram(file) {
        const copy = path.join(program, path.basename(file));
        fs.copyFileSync(file, copy);
        fs.chmodSync(copy, 0o755);
        return copy;
      },
      async stop() {
        for (const stop of stops.reverse()) await stop();
      },
      remove: () => removeHome(root),
    };
  } catch (error) {
    for (const stop of stops.reverse()) await stop();
    throw error;
  }
}

/** The JSON lines of a record file. */
export function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}
