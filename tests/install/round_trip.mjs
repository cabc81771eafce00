// What both halves of the package round trip share: the update endpoint's routes for a release,
// the launcher started through a wrapper that keeps its output, and the launchers still running.
import fs from 'node:fs';
import path from 'node:path';
import { sleep } from '../e2e/launcher.mjs';

/**
 * Points the endpoint at a release: the running 1.0.3 is offered the manifest (its platforms
 * narrowed to `only` when given) and every file the manifest names is served from beside it.
 * Without a manifest the endpoint answers 204.
 */
export function endpointRoutes(file, { manifest, only } = {}) {
  const routes = {};
  if (!manifest) {
    routes['/api/update/linux/x86_64/1.0.3'] = { status: 204, body: '' };
  } else {
    const m = JSON.parse(fs.readFileSync(manifest, 'utf8'));
    if (only) m.platforms = Object.fromEntries(only.map((key) => [key, m.platforms[key]]));
    routes['/api/update/linux/x86_64/1.0.3'] = { body: JSON.stringify(m) };
    for (const entry of Object.values(m.platforms)) {
      const url = new URL(entry.url);
      routes[url.pathname] = { body_file: path.join(path.dirname(manifest), path.basename(url.pathname)) };
    }
  }
  fs.writeFileSync(file, JSON.stringify(routes));
}

/** A wrapper that starts `program` with its output kept in `<root>/<name>.out` and `.err`. */
export function launcherWrapper(root, name, program) {
  const quote = (s) => `'${s.replace(/'/g, `'\\''`)}'`;
  const wrapper = path.join(root, `${name}-launcher`);
  const output = path.join(root, name);
  fs.writeFileSync(wrapper,
    `#!/bin/sh\nexec ${quote(program)} "$@" >>${quote(output + '.out')} 2>>${quote(output + '.err')}\n`);
  fs.chmodSync(wrapper, 0o755);
  return { wrapper, output };
}

/** The ids of the running processes whose program file is `program`. */
export function processesOf(program) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`).replace(/ \(deleted\)$/, '') === program) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return pids;
}

export async function waitUntil(condition, timeout, what) {
  const deadline = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}
