// A second start on a player's desktop always ends in something the player sees: the running
// window brought forward, a message that says the running launcher does not answer, or a window
// of its own once the first is gone. Each case with its own home, the program started as from
// the menu, under a window manager on a virtual display (run under xvfb-run).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { quietHome, sleep, startWindowManager, until } from '../e2e/launcher.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');
// Raised by hand to race the starts for longer (each round is a few seconds).
const rounds = Number(process.env.ORVEN_SECOND_START_ROUNDS || 6);

const x = (program, ...args) => execFileSync(program, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });

// The top-level windows the window manager keeps: id, process, title, kind, whether shown.
function managedWindows() {
  const list = x('xprop', '-root', '_NET_CLIENT_LIST');
  const windows = [];
  for (const id of list.match(/0x[0-9a-f]+/gi) ?? []) {
    try {
      const props = x('xprop', '-id', id, '_NET_WM_PID', '_NET_WM_NAME', '_NET_WM_WINDOW_TYPE');
      windows.push({
        id,
        pid: Number(/_NET_WM_PID\(CARDINAL\) = (\d+)/.exec(props)?.[1]),
        title: /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(props)?.[1] ?? '',
        dialog: /_NET_WM_WINDOW_TYPE_DIALOG/.test(props),
        viewable: /Map State: IsViewable/.test(x('xwininfo', '-id', id)),
      });
    } catch {
      // gone while asked about
    }
  }
  return windows;
}
const windowsOf = (pid) => managedWindows().filter((w) => w.pid === pid);

// A home whose every folder is spelled through HOME, as on a desktop without XDG variables.
function makeHome(prefix, runtime = (home) => path.join(home, 'run')) {
  const { home, remove } = quietHome(prefix, 'Выживший');
  const envFor = (spelling = home) => {
    const env = { ...process.env, HOME: spelling, XDG_RUNTIME_DIR: runtime(spelling) };
    for (const name of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'DBUS_SESSION_BUS_ADDRESS']) {
      delete env[name];
    }
    return env;
  };
  fs.mkdirSync(runtime(home), { recursive: true, mode: 0o700 });
  const log = () => {
    try {
      return fs.readFileSync(path.join(home, '.local', 'state', 'OrvenLauncher', 'launcher.log'), 'utf8');
    } catch {
      return '';
    }
  };
  return { home, remove, envFor, log };
}

// The program started as a player starts it: its output, and how it ended once it has.
function start(env) {
  const child = spawn(launcher, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, pid: child.pid, output: '', end: null };
  child.stdout.on('data', (d) => (run.output += d));
  child.stderr.on('data', (d) => (run.output += d));
  run.ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve((run.end = { code, signal }))));
  return run;
}

async function stop(run) {
  if (!run || run.end) return;
  try {
    process.kill(run.pid, 'SIGCONT');
    process.kill(run.pid, 'SIGKILL');
  } catch {
    // gone already
  }
  await run.ended;
}

// No start may end through a crash or a sanitizer's report, whatever it was told.
function assertNoFault(run, what) {
  assert.ok(!['SIGSEGV', 'SIGABRT', 'SIGBUS', 'SIGILL', 'SIGFPE'].includes(run.end?.signal), `${what}: ${run.end?.signal}\n${run.output}`);
  assert.doesNotMatch(run.output, /AddressSanitizer|LeakSanitizer|runtime error:/, `${what}\n${run.output}`);
}

const mainWindow = (run) => until(() => windowsOf(run.pid).find((w) => !w.dialog && w.viewable), `the window of ${run.pid}`);
const toldWindow = (run) => until(() => windowsOf(run.pid).find((w) => w.dialog && w.viewable && w.title === 'ORVEN Launcher'),
  `the message of ${run.pid}`);
const told = /\[Shell\] the launcher runs already but does not answer; the player is told: /;

describe('a second start always ends visibly', { concurrency: false }, () => {
  let wm;
  const runs = [];
  const homes = [];
  const launch = (env) => {
    const run = start(env);
    runs.push(run);
    return run;
  };

  before(async () => {
    wm = await startWindowManager();
  });

  after(async () => {
    for (const run of runs) await stop(run);
    wm?.kill();
    for (const home of homes) await home.remove();
  });

  test('HOME spelled with "/." is the same home: the second start hands over', async () => {
    const home = makeHome('orven-second-dot-');
    homes.push(home);
    const first = launch(home.envFor());
    const shown = await mainWindow(first);
    const second = launch(home.envFor(`${home.home}/.`));
    await second.ended;
    assertNoFault(second, 'the second start');
    assert.deepEqual(second.end, { code: 0, signal: null }, second.output);
    assert.match(second.output, /\[Shell\] the launcher runs already: its window comes to the front/);
    assert.deepEqual(windowsOf(second.pid), []);
    assert.deepEqual(managedWindows().filter((w) => w.viewable).map((w) => w.id), [shown.id]);
    await stop(first);
  });

  test('a stopped first launcher: the second start shows a message and says so in the log', async () => {
    const home = makeHome('orven-second-stopped-');
    homes.push(home);
    const first = launch(home.envFor());
    await mainWindow(first);
    process.kill(first.pid, 'SIGSTOP');
    const asked = Date.now();
    const second = launch(home.envFor());
    const message = await toldWindow(second);
    assert.ok(Date.now() - asked < 30000, 'told within seconds');
    assert.match(second.output, told);
    assert.match(second.output, new RegExp(`process ${first.pid}\\) does not answer`));
    // In the file the player sends: the stopped launcher's own, not moved.
    assert.match(home.log(), told);
    assert.equal(second.end, null, 'the message stays until the player closes it');
    assert.ok(message.viewable);
    await stop(second);
    await stop(first);
  });

  test('a first launcher that cannot listen says why; a second start is told, and runs once the first is gone', async () => {
    // Deeper than a socket's path may be.
    const home = makeHome('orven-second-deep-', (h) => path.join(h, 'r'.repeat(110)));
    homes.push(home);
    const first = launch(home.envFor());
    await mainWindow(first);
    assert.match(home.log(), /\[Shell\] one-launcher claim: the endpoint's path is too long: /);
    const second = launch(home.envFor());
    await toldWindow(second);
    assert.match(second.output, told);
    assert.match(second.output, /cannot be reached at /);
    await stop(second);
    await stop(first);
    const third = launch(home.envFor());
    await mainWindow(third);
    assert.deepEqual(windowsOf(third.pid).filter((w) => w.dialog), []);
    await stop(third);
  });

  // What ended one start in twenty with SIGSEGV: a variable set (ours, or GTK's in its start)
  // while another thread (the GL driver's warm-up, the Steam slot) read the environment; a set
  // that grows the list moves it, and the reader walks freed memory. Every change is made while
  // only the main thread and the claim's listener run.
  test('the program sets its environment before any other thread can read it', async () => {
    const home = makeHome('orven-second-env-');
    homes.push(home);
    const journal = path.join(home.home, 'environment.txt');
    const run = launch({
      ...home.envFor(),
      LD_PRELOAD: process.env.ORVEN_ENV_JOURNAL_LIB,
      ORVEN_ENV_JOURNAL: journal,
      // The journal comes first among the libraries, before the sanitizers' runtime.
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
    });
    await mainWindow(run);
    // Both slots have been filled: the Steam attempt and Discord's have ended.
    await until(() => /^\[Discord\] (Connected|Failed|Could not|No )/m.test(run.output) &&
      /^\[Steam\] (Initialized|Failed|Falling back|Steam SDK will not)/m.test(run.output), 'the slots\' start');
    await stop(run);
    assertNoFault(run, 'the start');
    const changes = fs.readFileSync(journal, 'utf8').trim().split('\n').map((line) => {
      const [call, name, threads, thread] = line.split(' ');
      return { call, name, threads: Number(threads), thread };
    });
    for (const name of ['SteamAppId', 'GDK_GL', 'NO_AT_BRIDGE']) {
      assert.ok(changes.some((c) => c.name === name), `${name} was set: ${JSON.stringify(changes)}`);
    }
    // The program's own and the toolkit's (GTK sets some in its start) alike.
    assert.deepEqual(changes.filter((c) => c.thread !== 'main' || c.threads > 2), [], JSON.stringify(changes));
  });

  // Two starts raced: the first running, stopped, or ending as the second comes; the second
  // spelled with "/." and started after a varying delay. Each ends as one of the visible ways,
  // never through a crash.
  test('two starts raced end visibly and never crash', async () => {
    const home = makeHome('orven-second-race-');
    homes.push(home);
    const kinds = ['running', 'stopped', 'ending'];
    for (let round = 0; round < rounds; round++) {
      const kind = kinds[round % kinds.length];
      const first = launch(home.envFor());
      // Stopped only once it holds the claim (its window is up): stopped before, it is no
      // launcher yet, and the second is rightly the one.
      if (kind === 'stopped') await mainWindow(first);
      await sleep((round * 997) % 3000);
      if (kind === 'stopped') process.kill(first.pid, 'SIGSTOP');
      if (kind === 'ending') process.kill(first.pid, 'SIGTERM');
      const second = launch(home.envFor(`${home.home}/.`));
      const outcome = await until(() => {
        if (second.end) return 'ended';
        const mine = windowsOf(second.pid);
        if (mine.some((w) => w.dialog && w.viewable)) return 'told';
        if (mine.some((w) => !w.dialog && w.viewable)) return 'own window';
        return null;
      }, `round ${round} (${kind}): the second start's end`);
      if (outcome === 'ended') {
        assertNoFault(second, `round ${round} (${kind})`);
        assert.deepEqual(second.end, { code: 0, signal: null }, `round ${round} (${kind})\n${second.output}`);
        assert.match(second.output, /its window comes to the front/);
      } else if (outcome === 'told') {
        assert.match(second.output, told);
        assert.notEqual(kind, 'ending', 'a launcher that ended is no reason to refuse');
      } else {
        // Its own window only once the first has gone or was never the one.
        assert.notEqual(kind, 'stopped', `round ${round}: two launchers on one home\n${second.output}`);
      }
      await stop(second);
      assertNoFault(second, `round ${round} (${kind})`);
      await stop(first);
      assertNoFault(first, `round ${round} (${kind}): the first`);
    }
  });
});
