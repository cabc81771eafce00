// Benchmark, not a test: N A2S stand-ins on loopback, asked once by our query_servers (through
// orven-cli) and once by gamedig, one server after another in both cases.
//
//   node bench/server_query/run.mjs [N] [path/to/orven-cli]
//
// Needs the packages of tests/peers/a2s (npm ci there). BattleMetrics points at a closed
// loopback port, so each of our queries is the A2S exchanges plus one refused connection.

import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createInterface } from 'node:readline';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const peerDir = join(root, 'tests/peers/a2s');
const { GameDig } = await import(pathToFileURL(join(peerDir, 'node_modules/gamedig/lib/index.js')).href);

const count = Number(process.argv[2] ?? 20);
const cli = process.argv[3] ?? join(root, 'build/tools/orven-cli');
const work = mkdtempSync(join(tmpdir(), 'orven-bench-'));

async function startPeer(i) {
  const file = join(work, `scenario-${i}.json`);
  writeFileSync(file, JSON.stringify({
    challenge: true,
    info: { name: `ОРВЕН #${i}`, map: 'enoch', players: i % 60, max_players: 60 },
    players: { list: Array.from({ length: i % 8 }, (_, k) => ({ name: `p${k}`, score: k, duration: k * 10 })) },
    rules: { pairs: [['serverTime', '12:00']] },
  }));
  const child = spawn('/usr/bin/python3', [join(peerDir, 'a2s_server.py'), file], { stdio: ['pipe', 'pipe', 'inherit'] });
  const [line] = await once(createInterface({ input: child.stdout }), 'line');
  return { child, port: Number(line.split(' ')[1]) };
}

const peers = await Promise.all(Array.from({ length: count }, (_, i) => startPeer(i)));
try {
  const deploy = join(work, 'deploy.json');
  writeFileSync(deploy, JSON.stringify({ BATTLEMETRICS_URL: 'http://127.0.0.1:9' }));
  const servers = peers.map((p, i) => ['127.0.0.1', 2302 + i, p.port]);

  const run = (list) => new Promise((done, fail) => execFile(cli, ['query_servers', JSON.stringify({ servers: list })],
    { env: { ...process.env, ORVEN_DEPLOY_FILE: deploy, XDG_CONFIG_HOME: work, LSAN_OPTIONS: 'detect_leaks=0' },
      maxBuffer: 64 << 20 },
    (error, out) => (out.includes('OK ') ? done(out) : fail(error ?? new Error(out)))));
  const timed = async (list) => {
    const start = process.hrtime.bigint();
    const out = await run(list);
    return [Number(process.hrtime.bigint() - start) / 1e6, out];
  };
  // The process start is measured apart and taken off: it is no part of a query. The best of
  // three runs of each keeps a busy machine's noise out.
  const best = async (list) => {
    let fastest = [Infinity, ''];
    for (let i = 0; i < 3; ++i) {
      const result = await timed(list);
      if (result[0] < fastest[0]) fastest = result;
    }
    return fastest;
  };
  const [baseline] = await best([]);
  const [total, stdout] = await best(servers);
  const ours = total - baseline;
  let start;
  const answer = JSON.parse(stdout.trimEnd().split('\n').pop().slice(3));
  const online = Object.values(answer).filter((s) => s.online).length;

  let theirs = Infinity;
  for (let i = 0; i < 3; ++i) {
    start = process.hrtime.bigint();
    for (const p of peers) {
      await GameDig.query({ type: 'dayz', host: '127.0.0.1', port: p.port, givenPortOnly: true, requestRules: true });
    }
    theirs = Math.min(theirs, Number(process.hrtime.bigint() - start) / 1e6);
  }

  console.log(`servers: ${count} (${online} online in our answer)`);
  console.log(`query_servers: ${ours.toFixed(1)} ms (orven-cli ${total.toFixed(1)} ms less its start ${baseline.toFixed(1)} ms, best of three)`);
  console.log(`gamedig, one after another: ${theirs.toFixed(1)} ms (best of three)`);
  console.log(`ratio ours/gamedig: ${(ours / theirs).toFixed(2)}`);
} finally {
  for (const p of peers) { p.child.stdin.end(); p.child.kill(); }
  rmSync(work, { recursive: true, force: true });
}
