// The A2S stand-in is real A2S: an independent client (gamedig) reads from it the same name,
// map, players and rules as our own client (orven-cli).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { GameDig } from 'gamedig';

const here = dirname(fileURLToPath(import.meta.url));
const cli = process.env.ORVEN_CLI;

async function startPeer(scenario) {
  const dir = mkdtempSync(join(tmpdir(), 'orven-a2s-'));
  const file = join(dir, 'scenario.json');
  writeFileSync(file, JSON.stringify(scenario));
  const child = spawn('/usr/bin/python3', [join(here, 'a2s_server.py'), file], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const [first] = await once(lines, 'line');
  const port = Number(first.split(' ')[1]);
  return {
    port,
    async stop() {
      child.stdin.end();
      child.kill();
      await once(child, 'exit').catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function runCli(command, args) {
  return new Promise((resolve, reject) => {
    // BattleMetrics points at a closed loopback port: only A2S answers.
    const dir = mkdtempSync(join(tmpdir(), 'orven-deploy-'));
    const deploy = join(dir, 'deploy.json');
    writeFileSync(deploy, JSON.stringify({ BATTLEMETRICS_URL: 'http://127.0.0.1:9' }));
    execFile(cli, [command, JSON.stringify(args)], { env: { ...process.env, ORVEN_DEPLOY_FILE: deploy, XDG_CONFIG_HOME: dir } },
      (error, stdout) => {
        rmSync(dir, { recursive: true, force: true });
        const last = stdout.trimEnd().split('\n').pop();
        if (!last.startsWith('OK ')) return reject(new Error(`orven-cli ${command}: ${stdout}`));
        resolve(JSON.parse(last.slice(3)));
      });
  });
}

const players = [
  { name: 'Alice', score: 3, duration: 61.5 },
  { name: 'Боб', score: -1, duration: 5 },
  { name: 'C', score: 0, duration: 0.25 },
];

for (const challenge of [false, true]) {
  test(`gamedig and our client read the same server (challenge: ${challenge})`, async (t) => {
    assert.ok(cli, 'ORVEN_CLI names the orven-cli binary');
    const peer = await startPeer({
      challenge,
      info: { name: 'ОРВЕН | Livonia PvE', map: 'enoch', players: 3, max_players: 60, tags: 'battleye,external,12:30' },
      players: { count: 3, list: players },
      rules: { pairs: [['serverTime', '12:30'], ['allowedBuild', '0'], ['modList', '@CF']] },
    });
    t.after(() => peer.stop());

    const state = await GameDig.query({
      type: 'dayz', host: '127.0.0.1', port: peer.port, givenPortOnly: true, requestRules: true,
      maxRetries: 1, socketTimeout: 2000, attemptTimeout: 5000,
    });
    const ours = await runCli('query_server', { ip: '127.0.0.1', port: 2302, queryPort: peer.port });
    const ourPlayers = await runCli('get_server_players', { ip: '127.0.0.1', queryPort: peer.port });

    assert.equal(ours.online, true);
    assert.equal(state.name, ours.name);
    assert.equal(state.map, ours.map);
    assert.equal(state.numplayers, ours.players);
    assert.equal(state.maxplayers, ours.max_players);
    assert.equal(state.raw.rules.serverTime, ours.time);
    assert.deepEqual([...state.players].map((p) => p.name).sort(), ourPlayers.map((p) => p.name).sort());
    for (const p of ourPlayers) {
      const theirs = state.players.find((q) => q.name === p.name);
      assert.equal(theirs.raw.score, p.score);
      assert.equal(theirs.raw.time, p.duration);
    }
  });
}

test('gamedig reads the extra data as the stand-in sends it; the time only in the keywords is ours too', async (t) => {
  assert.ok(cli, 'ORVEN_CLI names the orven-cli binary');
  const extra = {
    port: 2302, steam_id: '90176321554132999', spectator_port: 27020, spectator_name: 'ОРВЕН TV',
    keywords: 'battleye,no3rd,privHive,shard,lqs0,etm4.000000,entm6.000000,mod,09:07', game_id: 221100,
  };
  const peer = await startPeer({
    info: { name: 'ОРВЕН | Livonia PvE', map: 'enoch', players: 2, max_players: 60, app_id: 0,
      extra },
    players: { list: players.slice(0, 2) },
    rules: { pairs: [['allowedBuild', '0'], ['dedicated', '1'], ['requiredVersion', '129'], ['timeLeft', '15']] },
  });
  t.after(() => peer.stop());

  const state = await GameDig.query({
    type: 'dayz', host: '127.0.0.1', port: peer.port, givenPortOnly: true, requestRules: true,
    maxRetries: 1, socketTimeout: 2000, attemptTimeout: 5000,
  });
  assert.equal(state.connect, `127.0.0.1:${extra.port}`);  // gamedig folds the game port into the address
  assert.equal(state.raw.steamid, extra.steam_id);
  assert.equal(state.raw.sourcetvport, extra.spectator_port);
  assert.equal(state.raw.sourcetvname, extra.spectator_name);
  assert.deepEqual(state.raw.tags, extra.keywords.split(','));
  assert.equal(state.raw.appId, extra.game_id);
  assert.equal(state.raw.time, '09:07');

  const ours = await runCli('query_server', { ip: '127.0.0.1', port: 2302, queryPort: peer.port });
  assert.equal(ours.name, state.name);
  assert.equal(ours.players, state.numplayers);
  assert.equal(ours.time, state.raw.time);
});
