// The Discord IPC stand-in must satisfy a client we did not write: @xhayper/discord-rpc
// handshakes with it, reads its READY dispatch and sets an activity.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
// From this folder's lock (setup, or the discord_peer_npm_ci fixture): without it the check fails.
const rpc = require('@xhayper/discord-rpc');

function startPeer(dir) {
  const record = path.join(dir, 'frames.jsonl');
  const peer = spawn('/usr/bin/python3', [path.join(here, 'discord_ipc_peer.py'),
    '--socket', path.join(dir, 'discord-ipc-0'), '--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ready = new Promise((resolve, reject) => {
    peer.stdout.once('data', (chunk) => (String(chunk).startsWith('READY') ? resolve() : reject(new Error(String(chunk)))));
    peer.once('exit', (code) => reject(new Error(`peer exited with ${code}`)));
  });
  return { peer, record, ready };
}

test('an independent client handshakes with the stand-in and sets an activity',
  { timeout: 20000 }, async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'orven-discord-check-'));
    const { peer, record, ready } = startPeer(dir);
    try {
      await ready;
      process.env.XDG_RUNTIME_DIR = dir;
      const client = new rpc.Client({ clientId: '1300000000000000000', transport: { type: 'ipc' } });
      await client.login();
      assert.equal(client.user?.username, 'player');
      await client.user.setActivity({ details: 'Играет', state: 'Игроков: 5/60', largeImageKey: 'orven_logo' });
      await client.destroy();

      const frames = readFileSync(record, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
      assert.equal(frames[0].opcode, 0);
      assert.deepEqual(JSON.parse(frames[0].payload), { v: 1, client_id: '1300000000000000000' });
      const set = frames.map((f) => JSON.parse(f.payload)).find((p) => p.cmd === 'SET_ACTIVITY');
      assert.equal(set.args.activity.state, 'Игроков: 5/60');
      assert.equal(set.args.pid, process.pid);
    } finally {
      peer.kill();
      rmSync(dir, { recursive: true, force: true });
    }
  });
