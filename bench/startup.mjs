// Runs each program RUNS times under the current display and prints every run and the medians
// side by side, with the machine's load: a run during which the load stood above the core count
// is marked, since its figures say more about the machine than about the program.
// The time starts when a wrapper execs the program and ends at the page's first contentful
// paint (the engine's own paint timing); memory is the summed PSS of the program's process
// tree once the page has settled. At rest: the CPU time the whole tree uses over 10 s on the
// settled server list, then again with the window minimized (when a window manager runs, as
// on a desktop: without one nothing can minimize a window).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Session, startDriver } from '../tests/e2e-shell/webdriver.mjs';

const [launcher, dist, runsText] = process.argv.slice(2);
const runs = Number(runsText) || 3;
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const { chromium } = createRequire(path.join(root, 'ui', 'package.json'))('playwright-core');
const SETTLE_MS = 5000;  // the page's loading screen lasts 3 s
const REST_MS = 10000;
// A busy machine can take many seconds to the first paint; its runs are still reported (as busy).
const PAINT_WAIT_MS = 60000;
const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
// The server list is up and its entry animation long over.
const SETTLED = `return !!document.querySelector('.server-card') && !document.querySelector('.loading-screen');`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-bench-'));
for (const name of ['home', 'config', 'data', 'cache']) fs.mkdirSync(path.join(work, name));
// A home of its own: no Steam client is found through ~/.steam, and nothing of the user's is read.
process.env.HOME = path.join(work, 'home');
process.env.XDG_CONFIG_HOME = path.join(work, 'config');
process.env.XDG_DATA_HOME = path.join(work, 'data');
process.env.XDG_CACHE_HOME = path.join(work, 'cache');
// Nothing leaves this machine: the one remote service the server list asks goes to a closed port.
process.env.ORVEN_DEPLOY_FILE = path.join(work, 'deploy.json');
fs.writeFileSync(process.env.ORVEN_DEPLOY_FILE, JSON.stringify({ BATTLEMETRICS_URL: 'http://127.0.0.1:9' }));
// A player who has been here before: a nickname is stored, so no first-start dialog covers the list.
fs.mkdirSync(path.join(work, 'config', 'OrvenLauncher'));
fs.writeFileSync(path.join(work, 'config', 'OrvenLauncher', 'settings.json'),
  JSON.stringify({ game_path: '', mods_path: '', steam_path: '', nickname: 'Survivor' }));

// The wrapper notes the exec time (ns since the epoch) and its pid, then becomes the program.
function wrapper(program, stamp) {
  const file = path.join(work, `wrap-${path.basename(program)}.sh`);
  fs.writeFileSync(file, `#!/bin/sh\necho "$(date +%s%N) $$" > '${stamp}'\nexec '${program}' "$@"\n`);
  fs.chmodSync(file, 0o755);
  return file;
}

function readStamp(stamp) {
  const [ns, pid] = fs.readFileSync(stamp, 'utf8').trim().split(' ');
  return { execMs: Number(BigInt(ns) / 1000000n), pid: Number(pid) };
}

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) || []));
  return out;
}

// CPU time (user + system, in seconds) that each process of the tree has used so far.
function cpuTimes(pid) {
  const times = new Map();
  for (const p of descendants(pid)) {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      times.set(p, (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S);
    } catch {
      // the process ended meanwhile
    }
  }
  return times;
}

// CPU time that each thread of the tree has used so far, keyed by "process/thread" name and id.
function threadTimes(pid) {
  const times = new Map();
  for (const p of descendants(pid)) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${p}/task`);
    } catch {
      continue;  // the process ended meanwhile
    }
    for (const t of tasks) {
      try {
        const stat = fs.readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        times.set(`${processName(p)}/${name}#${t}`, (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S);
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return times;
}

function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// CPU seconds the tree uses over `ms`, in all and by process name; a process started meanwhile
// counts whole.
async function cpuOver(pid, ms) {
  const before = cpuTimes(pid);
  const threadsBefore = threadTimes(pid);
  await new Promise((r) => setTimeout(r, ms));
  let used = 0;
  const byName = new Map();
  for (const [p, t] of cpuTimes(pid)) {
    const share = t - (before.get(p) || 0);
    used += share;
    const name = processName(p);
    byName.set(name, (byName.get(name) || 0) + share);
  }
  // Threads of one name in one process add up (the engine's IPC threads, a pool's workers).
  const byThread = new Map();
  for (const [key, t] of threadTimes(pid)) {
    const name = key.slice(0, key.lastIndexOf('#'));
    byThread.set(name, (byThread.get(name) || 0) + t - (threadsBefore.get(key) || 0));
  }
  return { used, byName, byThread };
}

const CORES = os.cpus().length;
const load1 = () => os.loadavg()[0];

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]);
    } catch {
      // gone or not ours
    }
  }
  return total;
}

const PAINT = `const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const nav = performance.getEntriesByType('navigation')[0];
  return fcp ? { at: performance.timeOrigin + fcp.startTime, kind: 'fcp' }
    // Paint timing may come a little after the load event; wait for it before giving up.
    : nav && nav.loadEventEnd > 0 && performance.now() > nav.loadEventEnd + 2000
      ? { at: performance.timeOrigin + nav.loadEventEnd, kind: 'load' }
    : null;`;

async function waitFor(probe, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function runLauncher() {
  const stamp = path.join(work, 'launcher.stamp');
  const driver = await startDriver();
  try {
    const loadBefore = load1();
    const session = await Session.create(driver.base, wrapper(launcher, stamp), ['--automation']);
    const paint = await waitFor(() => session.execute(PAINT), PAINT_WAIT_MS);
    const { execMs, pid } = readStamp(stamp);
    await new Promise((r) => setTimeout(r, Math.max(0, execMs + SETTLE_MS - Date.now())));
    await settle(() => session.execute(SETTLED));
    const pss = pssKiB(pid);
    const rest = await cpuOver(pid, REST_MS);
    let minimized = { used: NaN };
    if (windowManager) {
      await session.cmd('POST', '/window/minimize', {});
      minimized = await cpuOver(pid, REST_MS);
    }
    try {
      await session.delete();
    } catch {
      // closing the only window ends the program
    }
    return sample(paint, execMs, pss, rest, minimized, loadBefore);
  } finally {
    await driver.stop();
  }
}

async function runChromium(url) {
  const stamp = path.join(work, 'chromium.stamp');
  const profile = fs.mkdtempSync(path.join(work, 'chromium-'));
  const loadBefore = load1();
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: wrapper('/usr/bin/chromium', stamp),
    headless: false,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--window-size=1280,800', `--app=${url}`],
  });
  try {
    const page = await waitFor(async () => context.pages().find((p) => p.url().startsWith(url)), PAINT_WAIT_MS);
    const paint = await waitFor(() => page.evaluate(`(() => { ${PAINT} })()`), PAINT_WAIT_MS);
    const { execMs, pid } = readStamp(stamp);
    await new Promise((r) => setTimeout(r, Math.max(0, execMs + SETTLE_MS - Date.now())));
    await settle(() => page.evaluate(`(() => { ${SETTLED} })()`));
    const pss = pssKiB(pid);
    const rest = await cpuOver(pid, REST_MS);
    let minimized = { used: NaN };
    if (windowManager) {
      const cdp = await context.newCDPSession(page);
      const { windowId } = await cdp.send('Browser.getWindowForTarget');
      await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
      minimized = await cpuOver(pid, REST_MS);
    }
    return sample(paint, execMs, pss, rest, minimized, loadBefore);
  } finally {
    await context.close();
  }
}

// One run's figures. The load is the one-minute average at the run's start and end.
function sample(paint, execMs, pss, rest, minimized, loadBefore) {
  const load = Math.max(loadBefore, load1());
  return { paintMs: paint ? paint.at - execMs : NaN, kind: paint?.kind, pss, rest: rest.used,
    restBy: rest.byName, restByThread: rest.byThread, minimized: minimized.used, load, busy: load > CORES };
}

// Waits for the server list, then a moment more for its first answer to land.
async function settle(probe) {
  if (!(await waitFor(probe, 30000))) throw new Error('the server list did not show');
  await new Promise((r) => setTimeout(r, 2000));
}

// A desktop has a window manager; under a bare X server minimizing does nothing.
function startWindowManager() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const wm = path.join(dir, 'openbox');
    if (fs.existsSync(wm)) return spawn(wm, ['--sm-disable'], { stdio: 'ignore' });
  }
  return null;
}
const windowManager = startWindowManager();
if (windowManager) await new Promise((r) => setTimeout(r, 500));

// Chromium gets the same built page from a loopback server.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.jpg': 'image/jpeg', '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.woff2': 'font/woff2' };
const server = http.createServer((req, res) => {
  const file = path.join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!file.startsWith(dist) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const seconds = (x) => (Number.isFinite(x) ? `${x.toFixed(2)} s` : 'n/a');
const paintText = (r) => (Number.isFinite(r.paintMs) ? `${Math.round(r.paintMs)} ms${r.kind === 'load' ? '*' : ''}` : 'n/a');
const row = (name, r) => name.padEnd(30) + paintText(r).padStart(20) + `${(r.pss / 1024).toFixed(1)} MiB`.padStart(16) +
  seconds(r.rest).padStart(22) + seconds(r.minimized).padStart(12);
const header = 'program'.padEnd(30) + 'exec → first paint'.padStart(20) + 'memory (PSS)'.padStart(16) +
  `CPU in ${REST_MS / 1000} s at rest`.padStart(22) + 'minimized'.padStart(12);
// Where the launcher's CPU at rest went: each process name with its share.
const split = (by, top = Infinity) => [...(by || new Map())].filter(([, t]) => t > 0)
  .sort((a, b) => b[1] - a[1]).slice(0, top).map(([n, t]) => `${n} ${t.toFixed(2)}`).join(', ');

const rev = (() => {
  try {
    return execFileSync('git', ['-C', root, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    return '?';
  }
})();
const steamLibrary = ['libsteam_api.so', path.join('resources', 'libsteam_api.so')]
  .map((name) => path.join(path.dirname(launcher), name)).find((file) => fs.existsSync(file));
console.log(`start-up and rest (${rev}, ${CORES} cores, Xvfb; Steam library beside the launcher: ` +
  `${steamLibrary ? path.relative(path.dirname(launcher), steamLibrary) : 'none'}; no Steam client)`);
console.log('each run, load = one-minute load average over the run (busy: above the core count)');
console.log(header + 'load'.padStart(8));

// The two programs take turns, so that a change in the machine's load falls on both alike.
const programs = [['ORVEN Launcher (WebKitGTK)', 'launcher', runLauncher], ['Chromium, same page', 'Chromium', () => runChromium(url)]];
const samples = programs.map(() => []);
for (let i = 0; i < runs; i++) {
  for (const [k, [, short, run]] of programs.entries()) {
    const s = await run();
    samples[k].push(s);
    console.log(row(`${short} run ${i + 1}`, s) + s.load.toFixed(1).padStart(8) + (s.busy ? '  busy' : ''));
    if (k === 0) {
      console.log(`${''.padEnd(4)}at rest by process: ${split(s.restBy)}`);
      console.log(`${''.padEnd(4)}by thread (process/thread): ${split(s.restByThread, 6)}`);
    }
  }
}
const results = programs.map(([name], k) => {
  const of = (key) => median(samples[k].map((s) => s[key]));
  return { name, paintMs: of('paintMs'), kind: samples[k][0].kind, pss: of('pss'), rest: of('rest'),
    minimized: of('minimized'), busy: samples[k].filter((s) => s.busy).length };
});
server.close();
windowManager?.kill();
fs.rmSync(work, { recursive: true, force: true });

const load = os.loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`\nmedian of ${runs} runs (load now ${load})`);
console.log(header);
for (const r of results) console.log(row(r.name, r));
if (results.some((r) => r.kind === 'load')) console.log('* no contentful paint reported: the load event instead');
const [ours, theirs] = results;
const share = (x) => (Number.isFinite(x) ? `${((100 * x) / (REST_MS / 1000)).toFixed(2)} % of one core` : 'n/a (no window manager)');
console.log(`launcher / Chromium: first paint ${(ours.paintMs / theirs.paintMs).toFixed(2)}×, ` +
  `CPU at rest ${(ours.rest / theirs.rest).toFixed(2)}×, PSS ${(ours.pss / theirs.pss).toFixed(2)}×; ` +
  `launcher minimized: ${share(ours.minimized)}`);
const busy = ours.busy + theirs.busy;
if (busy > 0) {
  console.log(`the machine was too busy for ${busy} of ${2 * runs} runs to count ` +
    `(load above ${CORES}): these figures are not the program's own`);
}
