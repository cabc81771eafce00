// Runs each program RUNS times under the current display and prints the medians side by side.
// The time starts when a wrapper execs the program and ends at the page's first contentful
// paint (the engine's own paint timing); memory is the summed PSS of the program's process
// tree once the page has settled.
import { execFileSync } from 'node:child_process';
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

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-bench-'));
for (const name of ['config', 'data', 'cache']) fs.mkdirSync(path.join(work, name));
process.env.XDG_CONFIG_HOME = path.join(work, 'config');
process.env.XDG_DATA_HOME = path.join(work, 'data');
process.env.XDG_CACHE_HOME = path.join(work, 'cache');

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
    const session = await Session.create(driver.base, wrapper(launcher, stamp), ['--automation']);
    const paint = await waitFor(() => session.execute(PAINT), 15000);
    const { execMs, pid } = readStamp(stamp);
    await new Promise((r) => setTimeout(r, Math.max(0, execMs + SETTLE_MS - Date.now())));
    const pss = pssKiB(pid);
    try {
      await session.delete();
    } catch {
      // closing the only window ends the program
    }
    return { paintMs: paint ? paint.at - execMs : NaN, kind: paint?.kind, pss };
  } finally {
    await driver.stop();
  }
}

async function runChromium(url) {
  const stamp = path.join(work, 'chromium.stamp');
  const profile = fs.mkdtempSync(path.join(work, 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: wrapper('/usr/bin/chromium', stamp),
    headless: false,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--window-size=1280,800', `--app=${url}`],
  });
  try {
    const page = await waitFor(async () => context.pages().find((p) => p.url().startsWith(url)), 15000);
    const paint = await waitFor(() => page.evaluate(`(() => { ${PAINT} })()`), 15000);
    const { execMs, pid } = readStamp(stamp);
    await new Promise((r) => setTimeout(r, Math.max(0, execMs + SETTLE_MS - Date.now())));
    const pss = pssKiB(pid);
    return { paintMs: paint ? paint.at - execMs : NaN, kind: paint?.kind, pss };
  } finally {
    await context.close();
  }
}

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
const results = [];
for (const [name, run] of [['ORVEN Launcher (WebKitGTK)', runLauncher], ['Chromium, same page', () => runChromium(url)]]) {
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await run());
  results.push({ name, paintMs: median(samples.map((s) => s.paintMs)),
    kind: samples[0].kind, pss: median(samples.map((s) => s.pss)) });
}
server.close();
fs.rmSync(work, { recursive: true, force: true });

const rev = (() => {
  try {
    return execFileSync('git', ['-C', root, 'rev-parse', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
  } catch {
    return '?';
  }
})();
console.log(`start-up, median of ${runs} runs (${rev}, ${os.cpus().length} cores, Xvfb)`);
console.log('program'.padEnd(30) + 'exec → first paint'.padStart(20) + 'memory (PSS)'.padStart(16));
for (const r of results) {
  const paint = Number.isFinite(r.paintMs) ? `${Math.round(r.paintMs)} ms${r.kind === 'load' ? '*' : ''}` : 'n/a';
  console.log(r.name.padEnd(30) + paint.padStart(20) + `${(r.pss / 1024).toFixed(1)} MiB`.padStart(16));
}
if (results.some((r) => r.kind === 'load')) console.log('* no contentful paint reported: the load event instead');
