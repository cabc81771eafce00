// scripts/sign-windows, as the release's Windows build and makensis call it: a real program file
// (mingw), a throw-away code-signing certificate (openssl) under a path with a quote and a space,
// its password with a space, and an RFC 3161 time-stamp server on loopback (OpenSSL's own
// time-stamp authority behind HTTP, tests/peers/timestamp). Each signature is checked again by
// osslsigncode verify apart from the signer.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { readJsonLines, startPeer } from '../e2e/world.mjs';

const source = process.env.ORVEN_SOURCE_DIR;
const cc = process.env.ORVEN_MINGW_CC || 'x86_64-w64-mingw32-gcc-posix';
assert.ok(source, 'ORVEN_SOURCE_DIR is set');
const signer = path.join(source, 'scripts/sign-windows');
const PASSWORD = 'Пароль 1';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orven-sign-'));
const keys = path.join(scratch, "the maintainer's keys");
const files = path.join(scratch, "o'brien's build");
const run = (program, args, options = {}) => execFileSync(program, args, { encoding: 'utf8', stdio: 'pipe', ...options });
const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// A self-signed certificate for a key use, as PEM with its key and as a PKCS#12.
function certificate(name, subject, usage, p12Options = []) {
  const base = path.join(keys, name);
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', subject,
    '-addext', `extendedKeyUsage=${usage}`, '-keyout', `${base}.key`, '-out', `${base}.pem`]);
  run('openssl', ['pkcs12', '-export', ...p12Options, '-inkey', `${base}.key`, '-in', `${base}.pem`,
    '-out', `${base}.p12`, '-passout', `pass:${PASSWORD}`]);
  return base;
}

let programs = 0;
// A fresh copy of the unsigned program.
function program() {
  const file = path.join(files, `program ${++programs}.exe`);
  fs.copyFileSync(path.join(files, 'unsigned.exe'), file);
  return file;
}

function sign(args, env = {}) {
  const clean = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('ORVEN_WINDOWS')));
  return spawnSync(signer, args, {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...clean, TMPDIR: scratch, ORVEN_WINDOWS_CERT: `${keys}/code signing.p12`, ORVEN_WINDOWS_CERT_PASSWORD: PASSWORD, ...env },
  });
}

// osslsigncode's own verdict, apart from the signer: exit code and report.
function verify(file, extra = []) {
  return spawnSync('osslsigncode', ['verify', '-CAfile', `${keys}/code signing.pem`, ...extra, '-in', file], { encoding: 'utf8' });
}

describe('the Windows signer', () => {
  let tsa;
  let tsaLog;

  before(async () => {
    fs.mkdirSync(keys);
    fs.mkdirSync(files);
    fs.writeFileSync(path.join(files, 'program.c'), 'int main(void) { return 0; }\n');
    run(cc, ['-Os', '-o', path.join(files, 'unsigned.exe'), path.join(files, 'program.c')]);
    certificate('code signing', '/CN=ORVEN Launcher test', 'codeSigning');
    certificate('old code signing', '/CN=ORVEN Launcher test', 'codeSigning', ['-legacy']);
    certificate('tsa', '/CN=ORVEN time stamps test', 'critical,timeStamping');
    tsaLog = path.join(scratch, 'tsa.jsonl');
    fs.writeFileSync(tsaLog, '');
    tsa = await startPeer('python3', [path.join(source, 'tests/peers/timestamp/tsa_server.py'),
      '--cert', `${keys}/tsa.pem`, '--key', `${keys}/tsa.key`, '--log', tsaLog], /^PORT (\d+)/);
  });

  after(async () => {
    await tsa?.stop();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('signs in place with the certificate, and the signature verifies', () => {
    const file = program();
    assert.notEqual(verify(file).status, 0, 'unsigned before');
    const signed = sign([file]);
    assert.equal(signed.status, 0, signed.stderr);
    const check = verify(file);
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.match(check.stdout, /Subject: \/CN=ORVEN Launcher test/);
    assert.match(check.stdout, /Text description: ORVEN Launcher/);
    assert.deepEqual(fs.readdirSync(files).filter((n) => n.endsWith('.signed')), [], 'no half-signed file left');
    assert.equal(sign(['--verify', file]).status, 0);
    // Without a time stamp it stops verifying once the certificate has expired.
    const later = String(Math.floor(Date.now() / 1000) + 3 * 86400);
    assert.notEqual(verify(file, ['-time', later]).status, 0, 'fails after expiry');
    // A certificate that older tools exported (OpenSSL's legacy ciphers) signs as well.
    const old = program();
    const oldSigned = sign([old], { ORVEN_WINDOWS_CERT: `${keys}/old code signing.p12` });
    assert.equal(oldSigned.status, 0, oldSigned.stderr);
    assert.equal(verify(old, ['-CAfile', `${keys}/old code signing.pem`]).status, 0);
  });

  test('with a time-stamp server the signature carries its verified time stamp', () => {
    const file = program();
    const url = `http://127.0.0.1:${tsa.port}/tsa`;
    const signed = sign([file], { ORVEN_WINDOWS_TIMESTAMP_URL: url, ORVEN_WINDOWS_TIMESTAMP_CA: `${keys}/tsa.pem` });
    assert.equal(signed.status, 0, signed.stderr);
    const queries = readJsonLines(tsaLog);
    assert.ok(queries.length >= 1, 'the server was asked');
    assert.ok(queries.every((q) => q.path === '/tsa' && q.content_type === 'application/timestamp-query'), JSON.stringify(queries));
    const check = verify(file, ['-TSA-CAfile', `${keys}/tsa.pem`]);
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.match(check.stdout, /^Timestamp Server Signature verification: ok$/m);
    assert.match(check.stdout, /Issuer ?: \/CN=ORVEN time stamps test/);
    // The signature still verifies when the certificate has expired: three days on, beyond its two.
    const later = String(Math.floor(Date.now() / 1000) + 3 * 86400);
    assert.equal(verify(file, ['-TSA-CAfile', `${keys}/tsa.pem`, '-time', later]).status, 0, 'verifies after expiry');
  });

  test('a signature that does not verify is refused, and nothing signed is left half-done', () => {
    const url = `http://127.0.0.1:${tsa.port}/tsa`;
    const cases = [
      ['an unsigned program', { args: (f) => ['--verify', f] }, /does not verify/],
      ['a signed program changed afterwards', {
        args: (f) => {
          assert.equal(sign([f]).status, 0);
          const bytes = fs.readFileSync(f);
          bytes[0x400] ^= 0xff;
          fs.writeFileSync(f, bytes);
          return ['--verify', f];
        },
      }, /does not verify/],
      ['a signature without the time stamp asked for', {
        args: (f) => {
          assert.equal(sign([f]).status, 0);
          return ['--verify', f];
        },
        env: { ORVEN_WINDOWS_TIMESTAMP_URL: url, ORVEN_WINDOWS_TIMESTAMP_CA: `${keys}/tsa.pem` },
      }, /carries no time stamp that verifies/],
      ['a time stamp from an authority the signer was not told to trust', {
        args: (f) => {
          assert.equal(sign([f], { ORVEN_WINDOWS_TIMESTAMP_URL: url, ORVEN_WINDOWS_TIMESTAMP_CA: `${keys}/tsa.pem` }).status, 0);
          return ['--verify', f];
        },
        env: { ORVEN_WINDOWS_TIMESTAMP_URL: url, ORVEN_WINDOWS_TIMESTAMP_CA: `${keys}/code signing.pem` },
      }, /carries no time stamp that verifies/],
      ['a time-stamp server that does not answer', {
        args: (f) => [f],
        env: { ORVEN_WINDOWS_TIMESTAMP_URL: 'http://127.0.0.1:9/tsa' },
      }, /osslsigncode could not sign program \d+\.exe/],
      ['a wrong password', { args: (f) => [f], env: { ORVEN_WINDOWS_CERT_PASSWORD: 'not it' } },
        /cannot read the certificates of .*code signing\.p12 \(is ORVEN_WINDOWS_CERT_PASSWORD its password\?\)/],
      ['a certificate that is not there', { args: (f) => [f], env: { ORVEN_WINDOWS_CERT: `${keys}/none.p12` } },
        /cannot read the certificate .*none\.p12/],
    ];
    for (const [name, { args, env = {} }, pattern] of cases) {
      const file = program();
      const argv = args(file);
      const before = digest(file);
      const refused = sign(argv, env);
      assert.equal(refused.status, 1, `${name}: ${refused.stderr}`);
      assert.match(refused.stderr, pattern, name);
      assert.equal(digest(file), before, `${name}: the file is as it was`);
      assert.ok(!fs.existsSync(`${file}.signed`), `${name}: no half-signed file left`);
    }
    assert.deepEqual(fs.readdirSync(scratch).filter((n) => n.startsWith('orven-sign-')), [], 'no temporary folder left');
  });
});
