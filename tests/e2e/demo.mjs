// Starts the built launcher on this display with every stand-in running, as the end-to-end suite
// does, and tears everything down when the window closes.
//   node tests/e2e/demo.mjs [BUILD_DIR]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createWorld } from './world.mjs';

const build = path.resolve(process.argv[2] ?? 'build');
const launcher = process.env.ORVEN_LAUNCHER ?? path.join(build, 'src', 'orven-launcher');
const steamLibrary = process.env.ORVEN_FAKE_STEAM ?? path.join(build, 'tests', 'peers', 'steam', 'libsteam_api.so');
for (const file of [launcher, steamLibrary]) {
  if (!fs.existsSync(file)) {
    console.error(`${file} is missing: build the project first (ninja -C ${build} orven-launcher fake_steam)`);
    process.exit(1);
  }
}

const world = await createWorld(launcher, steamLibrary, { gameSeconds: 20 });
console.log(`Stand-ins on 127.0.0.1: game server (A2S) ${world.ports.a2s}, BattleMetrics ${world.ports.battlemetrics}, ` +
  `shop ${world.ports.shop}, updates ${world.ports.update}; Discord at ${world.env.XDG_RUNTIME_DIR}/discord-ipc-0`);
console.log(`Home of this run: ${world.home} (removed at the end unless ORVEN_DEMO_KEEP is set)`);
const program = spawn(world.program, [], { stdio: 'inherit', env: { ...process.env, ...world.env } });
const finish = async (code) => {
  await world.stop();
  if (process.env.ORVEN_DEMO_KEEP) console.log(`Kept ${world.root}`);
  else await world.remove();
  process.exit(code ?? 0);
};
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => program.kill('SIGTERM'));
program.on('exit', (code) => void finish(code));
