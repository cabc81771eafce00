// Removing a test home only once nothing of the run still writes into it.
import fs from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processes started with HOME inside `dir` (a zombie's environment reads empty: it is gone).
function processesOf(dir) {
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const env = fs.readFileSync(`/proc/${name}/environ`, 'latin1').split('\0');
      if (env.some((v) => v === `HOME=${dir}` || v.startsWith(`HOME=${dir}/`))) pids.push(Number(name));
    } catch {
      // ended while listed, or not ours
    }
  }
  return pids;
}

/**
 * The program's helpers (WebKit's web and network processes) end a moment after it and may
 * still write their caches meanwhile; a removal racing them fails with ENOTEMPTY. They are
 * ended and waited for first.
 */
export async function removeHome(dir, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (let left = processesOf(dir); left.length; left = processesOf(dir)) {
    for (const pid of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (Date.now() > deadline) throw new Error(`processes still running in ${dir}: ${left.join(' ')}`);
    await sleep(50);
  }
  fs.rmSync(dir, { recursive: true, force: true });
}
