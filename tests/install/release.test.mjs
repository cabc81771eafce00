// What scripts/release refuses, each before it builds or writes anything: a checkout that is not
// one commit, a malformed release address, a version already released, a signing it could not do
// well. Each case runs the script from a throw-away git checkout of its own (under a path with a
// quote and a space) holding the scripts as they are here. A case the script lets through ends at
// its next refusal, the check of the compiled-in key, which a stranger's key fails before any
// build: what it said shows how far it came.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const source = process.env.ORVEN_SOURCE_DIR;
assert.ok(source, 'ORVEN_SOURCE_DIR is set');
const root = process.getuid() === 0;
const NOBODY = 65534;
const VERSION = '1.0.4';
const GOOD_URL = 'https://updates.example/files/1.0.4';
const KEY_REFUSAL = /release: the compiled-in key does not verify probe\.minisig: refusing this release/;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orven-release-o'brien "));
const keys = path.join(scratch, 'keys');
const run = (program, args, options = {}) => execFileSync(program, args, { encoding: 'utf8', ...options });
const git = (dir, ...args) => run('git', ['-C', dir, ...args]);

// Every file under a folder with its size and time, .git included: what "nothing written" means.
function snapshot(dir) {
  const seen = {};
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const full = path.join(at, entry.name);
      const stat = fs.lstatSync(full);
      seen[path.relative(dir, full)] = entry.isDirectory() ? 'dir' : `${stat.size} ${stat.mtimeMs}`;
      if (entry.isDirectory()) walk(full);
    }
  };
  walk(dir);
  return seen;
}

let made = 0;
// A committed checkout of the release scripts, its own release/ and temporary folders ignored by
// git as in the project.
function checkout({ commit = true } = {}) {
  const dir = path.join(scratch, `checkout ${++made}`);
  fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
  for (const script of ['release', 'sign-windows', 'node-env']) {
    fs.copyFileSync(path.join(source, 'scripts', script), path.join(dir, 'scripts', script));
  }
  fs.copyFileSync(path.join(source, 'CMakeLists.txt'), path.join(dir, 'CMakeLists.txt'));
  fs.writeFileSync(path.join(dir, 'README.md'), 'ORVEN Launcher\n');
  fs.writeFileSync(path.join(dir, '.gitignore'), '/release/\n/tmp/\n*.log\n');
  fs.mkdirSync(path.join(dir, 'tmp'));
  git(scratch, 'init', '-q', dir);
  if (commit) {
    git(dir, 'add', '-A');
    git(dir, '-c', 'user.name=Maintainer', '-c', 'user.email=maintainer@orven.invalid', 'commit', '-q', '-m', 'Release');
  }
  return dir;
}

function release(dir, env = {}) {
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) =>
    !/^ORVEN_(RELEASE|WINDOWS|VERSION|UPDATE_PUBKEY)/.test(k)));
  return spawnSync(path.join(dir, 'scripts/release'), [], {
    encoding: 'utf8',
    timeout: 60000,
    env: {
      ...clean,
      TMPDIR: path.join(dir, 'tmp'),
      ORVEN_RELEASE_KEY: path.join(keys, 'release.key'),
      ORVEN_RELEASE_URL: GOOD_URL,
      ORVEN_VERSION: VERSION,
      ORVEN_RELEASE_DIR: path.join(dir, 'release'),
      // A key that does not verify the release key's signatures: the script stops before building.
      ORVEN_UPDATE_PUBKEY: fs.readFileSync(path.join(keys, 'stranger.pub')).toString('base64'),
      ...env,
    },
  });
}

// Refused with this text, exit 1, and the checkout (its .git too) and the temporary folder as
// they were.
function assertRefused(dir, env, pattern) {
  const before = snapshot(dir);
  const result = release(dir, env);
  assert.equal(result.status, 1, `${result.stdout}${result.stderr}`);
  assert.match(result.stderr, pattern);
  assert.doesNotMatch(result.stderr, KEY_REFUSAL, 'it stopped at this refusal');
  assert.deepEqual(snapshot(dir), before, 'nothing was written');
  return result;
}

// Let through this check: it came as far as the key's check, and wrote nothing either.
function assertLetThrough(dir, env) {
  const before = snapshot(dir);
  const result = release(dir, env);
  assert.equal(result.status, 1, `${result.stdout}${result.stderr}`);
  assert.match(result.stderr, KEY_REFUSAL, result.stderr);
  assert.deepEqual(snapshot(dir), before, 'nothing was written');
  return result;
}

describe('scripts/release refuses before it writes anything', () => {
  before(() => {
    fs.mkdirSync(keys);
    for (const name of ['release', 'stranger']) {
      run('minisign', ['-G', '-W', '-f', '-p', path.join(keys, `${name}.pub`), '-s', path.join(keys, `${name}.key`)],
        { stdio: 'ignore' });
    }
  });
  after(() => fs.rmSync(scratch, { recursive: true, force: true }));

  test('a release address that is not an absolute http or https address with a plain host and path', () => {
    const dir = checkout();
    const cases = [
      ['files/1.0.4', 'is not an absolute https:// or http:// address'],
      ['/srv/files/1.0.4', 'is not an absolute https:// or http:// address'],
      ['ftp://updates.example/files', 'is not an absolute https:// or http:// address'],
      ['HTTPS://updates.example/files', 'is not an absolute https:// or http:// address'],
      ['//updates.example/files', 'is not an absolute https:// or http:// address'],
      ['javascript:alert(1)', 'is not an absolute https:// or http:// address'],
      ['https://', 'is not an absolute https:// or http:// address'],
      ['https:///files/1.0.4', 'has no host'],
      ['https://maintainer@updates.example/files', 'has no plain host name'],
      ['https://updates example/files', 'has no plain host name'],
      ['https://[::1]/files', 'has no plain host name'],
      ['https://-updates.example/files', 'has no plain host name'],
      ['https://updates..example/files', 'has no plain host name'],
      ['https://updates.example:0/files', 'has a port that is not a number from 1 to 65535'],
      ['https://updates.example:65536/files', 'has a port that is not a number from 1 to 65535'],
      ['https://updates.example:/files', 'has a port that is not a number from 1 to 65535'],
      ['https://updates.example/files/1.0.4?id=1', 'has a path that is not names of'],
      ['https://updates.example/files#top', 'has a path that is not names of'],
      ['https://updates.example/files 1.0.4', 'has a path that is not names of'],
      ['https://updates.example/files/$(id)', 'has a path that is not names of'],
      ["https://updates.example/files/'1.0.4'", 'has a path that is not names of'],
      ['https://updates.example/files;rm', 'has a path that is not names of'],
      ['https://updates.example/files//1.0.4', 'has a path that is not names of'],
      ['https://updates.example/files/../1.0.4', 'has a path that is not names of'],
      ['https://updates.example/files/%zz', 'has a path that is not names of'],
    ];
    for (const [url, fault] of cases) {
      const refused = assertRefused(dir, { ORVEN_RELEASE_URL: url }, new RegExp(`^release: ORVEN_RELEASE_URL `));
      assert.ok(refused.stderr.includes(`"${url}" ${fault}`), `${url}: ${refused.stderr}`);
    }
    assertRefused(dir, { ORVEN_RELEASE_URL: '' }, /^release: ORVEN_RELEASE_URL must give the address/);
  });

  test('absolute addresses with a host, a port and a plain path are let through', () => {
    const dir = checkout();
    for (const url of [GOOD_URL, `${GOOD_URL}/`, 'http://127.0.0.1:8080/files/1.0.4', 'https://updates.example',
      'https://cdn-1.updates.example:443/orven/%D0%B2%D1%8B%D0%BF%D1%83%D1%81%D0%BA/1.0.4~rc_1']) {
      assertLetThrough(dir, { ORVEN_RELEASE_URL: url });
    }
  });

  test('a checkout with uncommitted changes, each kind listed, unless they are released on purpose', () => {
    const changes = [
      ['a changed file', (dir) => fs.appendFileSync(path.join(dir, 'README.md'), 'changed\n'), ' M README.md'],
      ['a staged change', (dir) => {
        fs.appendFileSync(path.join(dir, 'README.md'), 'staged\n');
        git(dir, 'add', 'README.md');
      }, 'M  README.md'],
      ['a removed file', (dir) => fs.rmSync(path.join(dir, 'README.md')), ' D README.md'],
      ['a file git does not know', (dir) => fs.writeFileSync(path.join(dir, 'notes.txt'), 'todo\n'), '?? notes.txt'],
    ];
    for (const [name, change, listed] of changes) {
      const dir = checkout();
      change(dir);
      const refused = assertRefused(dir, {},
        /^release: the checkout has uncommitted changes \(commit, or set ORVEN_RELEASE_UNCOMMITTED=1 to release it as it is\):$/m);
      assert.ok(refused.stderr.split('\n').includes(listed), `${name}: ${refused.stderr}`);
      const commit = git(dir, 'rev-parse', 'HEAD').trim();
      const through = assertLetThrough(dir, { ORVEN_RELEASE_UNCOMMITTED: '1' });
      assert.ok(through.stderr.includes(`releasing it as it is, as commit "${commit}-dirty"`), `${name}: ${through.stderr}`);
    }
    // What git ignores is no change (the release folder, logs).
    const dir = checkout();
    fs.writeFileSync(path.join(dir, 'build.log'), 'a log\n');
    assertLetThrough(dir, {});
  });

  test('a folder that is no git checkout, or one without a commit, unless released on purpose as no commit', () => {
    const unborn = checkout({ commit: false });
    assertRefused(unborn, {}, /^release: the checkout has no commit to release \(commit, or set ORVEN_RELEASE_UNCOMMITTED=1/);
    const plain = checkout();
    fs.rmSync(path.join(plain, '.git'), { recursive: true });
    assertRefused(plain, {}, /^release: .* is not a git checkout, and a release names the commit it is made from \(commit, or set/);
    for (const dir of [unborn, plain]) {
      assert.match(assertLetThrough(dir, { ORVEN_RELEASE_UNCOMMITTED: '1' }).stderr, /releasing it as it is, as commit "none"/);
    }
  });

  test('a checkout that belongs to another user is read, and left as it was', { skip: !root && 'needs root' }, () => {
    const dir = checkout();
    run('chown', ['-R', `${NOBODY}:${NOBODY}`, dir]);
    assertLetThrough(dir, {});
    assert.equal(fs.statSync(path.join(dir, '.git', 'index')).uid, NOBODY);
  });

  test('a version whose release exists, unless it is replaced on purpose (and then only once done)', () => {
    const dir = checkout();
    const released = path.join(dir, 'release', VERSION);
    fs.mkdirSync(released, { recursive: true });
    fs.writeFileSync(path.join(released, 'manifest.json'), '{"version": "1.0.4"}\n');
    const refused = assertRefused(dir, {}, /exists: 1\.0\.4 is released already \(set ORVEN_RELEASE_REPLACE=1 to make it again\)/);
    assert.ok(refused.stderr.includes(released), refused.stderr);
    // Another version is no reason to refuse, and a release that fails later leaves the old one.
    assertLetThrough(dir, { ORVEN_VERSION: '1.0.5' });
    assertLetThrough(dir, { ORVEN_RELEASE_REPLACE: '1' });
    assert.equal(fs.readFileSync(path.join(released, 'manifest.json'), 'utf8'), '{"version": "1.0.4"}\n');
  });

  test('an on-purpose switch is 1 or unset: any other value is refused', () => {
    const dir = checkout();
    for (const name of ['ORVEN_RELEASE_REPLACE', 'ORVEN_RELEASE_UNCOMMITTED']) {
      for (const value of ['yes', 'true', '2', ' 1']) {
        assertRefused(dir, { [name]: value }, new RegExp(`^release: ${name} must be 1 or unset, not "${value}"`));
      }
      assertLetThrough(dir, { [name]: '0' });
    }
  });

  test('a signing it cannot do well: a malformed time-stamp server, a path makensis cannot pass', () => {
    const dir = checkout();
    const cert = path.join(keys, "code signing's.p12");
    fs.writeFileSync(cert, 'not read before the refusals');
    const signing = { ORVEN_WINDOWS_CERT: cert, ORVEN_WINDOWS_CERT_PASSWORD: 'Пароль 1' };
    for (const url of ['timestamp.example', 'https://timestamp.example/?q', 'ftp://timestamp.example']) {
      assertRefused(dir, { ...signing, ORVEN_WINDOWS_TIMESTAMP_URL: url },
        new RegExp(`^release: ORVEN_WINDOWS_TIMESTAMP_URL "${url.replace(/[?.]/g, '\\$&')}" `, 'm'));
    }
    for (const bad of ['"', '$', '`', '\\']) {
      const releases = path.join(dir, 'release', `odd ${bad} folder`);
      assertRefused(dir, { ...signing, ORVEN_RELEASE_DIR: releases },
        /^release: the installer cannot be signed under .*: makensis hands its paths to the shell/m);
    }
    assertRefused(dir, { ...signing, ORVEN_WINDOWS_CA: path.join(keys, 'no such ca.pem') },
      /^release: cannot read ORVEN_WINDOWS_CA .*no such ca\.pem/m);
    // A quote and a space are plain in makensis's double quotes; without a time-stamp server the
    // release says what that costs.
    const through = assertLetThrough(dir, { ...signing, ORVEN_RELEASE_DIR: path.join(dir, 'release', "o'brien releases") });
    assert.match(through.stderr, /no ORVEN_WINDOWS_TIMESTAMP_URL: the Windows signatures of 1\.0\.4 stop verifying when the certificate expires/);
    assertLetThrough(dir, { ...signing, ORVEN_WINDOWS_TIMESTAMP_URL: 'http://127.0.0.1:3180/tsa/' });
  });
});
