// The processes of this machine that a test may have left, found through /proc.
import fs from 'node:fs';

/**
 * Ids of the processes (this one aside) for which `matches(pid)` holds; a process that ends
 * while it is asked about, or whose files cannot be read, is not among them.
 */
export function processesWhere(matches) {
  const pids = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (matches(Number(name))) pids.push(Number(name));
    } catch {
      // ended while listed, or not ours to read
    }
  }
  return pids;
}
