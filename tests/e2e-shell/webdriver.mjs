// A plain W3C WebDriver client over fetch, and the WebKitWebDriver process that serves it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { processesWhere } from '../e2e/processes.mjs';

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForStatus(base, deadline) {
  for (;;) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function startDriver(driverPath = '/usr/bin/WebKitWebDriver') {
  const port = await freePort();
  const child = spawn(driverPath, [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  await waitForStatus(base, Date.now() + 15000);
  return {
    base,
    // A program the driver started and did not end (a session delete that failed under load)
    // would outlive the suite and keep its connections open: it goes with the driver.
    stop: async () => {
      const started = childrenOf(child.pid);
      if (child.exitCode === null) {
        await new Promise((resolve) => {
          child.once('exit', resolve);
          child.kill('SIGTERM');
        });
      }
      for (const pid of started) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
    },
  };
}

// Parent ids: the name may hold spaces and parentheses, so fields start after the last ')'.
const childrenOf = (parent) =>
  processesWhere((pid) => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === parent;
  });

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, binary, args = []) {
    const body = {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    };
    const value = await request(base, 'POST', '/session', body);
    return new Session(base, value.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  url() {
    return this.cmd('GET', '/url');
  }
  title() {
    return this.cmd('GET', '/title');
  }
  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // The script's last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  screenshot() {
    return this.cmd('GET', '/screenshot');
  }
  windowRect() {
    return this.cmd('GET', '/window/rect');
  }
  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await res.json();
  if (!res.ok) {
    const err = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    err.webdriver = json.value;
    throw err;
  }
  return json.value;
}
