// Removing a test home only once nothing of the run still writes into it.
import fs from 'node:fs';
import { processesWhere } from './processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Processes started with HOME inside `dir` (a zombie's environment reads empty: it is gone).
const processesOf = (dir) =>
  processesWhere((pid) =>
    fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0')
      .some((v) => v === `HOME=${dir}` || v.startsWith(`HOME=${dir}/`)));

/**
 * What the program started (WebKit's web and network processes, the session bus a window
 * starts for itself) ends a moment after it, or never, and may still write into the home
 * meanwhile; a removal racing them fails with ENOTEMPTY. They are ended and waited for first.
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
