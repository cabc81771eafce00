// The release's round trip on this machine, as root: scripts/release makes 1.0.3 and 1.0.4 with a
// throw-away minisign key and a throw-away code-signing certificate; the package passes lintian
// and its metainfo appstreamcli; apt-get installs 1.0.3; an ordinary user runs it
// (package_player.test.mjs, which also takes the per-user roads); the package updates itself to
// 1.0.4 through the package's privileged step and the package manager, after a manifest without
// a package left it alone, a package swapped while the prompt was up was refused and a launcher
// ended while the prompt was up did not stop the install; purge leaves nothing. The only
// stand-in is the privilege prompt: a root-owned pkexec on PATH that records its arguments and
// runs them. Whatever happens, the package is purged at the end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window, quietHome } from '../e2e/launcher.mjs';
import { readJsonLines } from '../e2e/world.mjs';
import { endpointRoutes, launcherWrapper, processesOf, waitUntil } from './round_trip.mjs';

const source = process.env.ORVEN_SOURCE_DIR;
const work = process.env.ORVEN_ROUND_TRIP_DIR;
const steamLibrary = process.env.ORVEN_STEAM_LIBRARY;
const cmake = process.env.ORVEN_CMAKE || 'cmake';
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-round-trip-artifacts');
assert.ok(source && work && steamLibrary, 'ORVEN_SOURCE_DIR, ORVEN_ROUND_TRIP_DIR and ORVEN_STEAM_LIBRARY are set');
const here = path.dirname(new URL(import.meta.url).pathname);
const PROGRAM = '/usr/lib/orven-launcher/orven-launcher';
const NOBODY = 65534;
const root = process.getuid() === 0;

const run = (program, args, options = {}) => execFileSync(program, args, { encoding: 'utf8', ...options });
const installed = () => spawnSync('dpkg-query', ['-W', '-f', '${Status} ${Version}', 'orven-launcher'], { encoding: 'utf8' });
const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const purge = () => spawnSync('apt-get', ['purge', '-y', '-q', 'orven-launcher'], { stdio: ['ignore', 'ignore', 'inherit'] });

describe('a release from scripts/release to the purge', { skip: !root && 'installs a package: root only', concurrency: false }, () => {
  const release = path.join(work, 'release');
  const keys = path.join(work, 'keys');
  const files = (version) => path.join(release, version);
  let peer;
  let routes;
  let requestLog;
  let endpoint;
  let packageFiles = [];

  before(async () => {
    assert.notEqual(installed().status, 0, 'orven-launcher is not installed on this machine before the test');
    fs.mkdirSync(keys, { recursive: true });
    routes = path.join(work, 'routes.json');
    requestLog = path.join(work, 'requests.jsonl');
    fs.writeFileSync(requestLog, '');
    endpointRoutes(routes, {});
    const child = spawn('/usr/bin/python3', [path.join(source, 'tests/peers/update/update_server.py'), '--routes', routes, '--log', requestLog],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
      child.once('exit', (code) => reject(new Error(`the update endpoint ended with ${code}`)));
      readline.createInterface({ input: child.stdout }).on('line', (l) => {
        const m = l.match(/^PORT (\d+)/);
        if (m) resolve(Number(m[1]));
      });
    });
    peer = child;
    endpoint = `http://127.0.0.1:${port}/api/update/{{target}}/{{arch}}/{{current_version}}`;

    // A throw-away release key and code-signing certificate.
    run('minisign', ['-G', '-W', '-f', '-p', `${keys}/release.pub`, '-s', `${keys}/release.key`], { stdio: 'ignore' });
    run('minisign', ['-G', '-W', '-f', '-p', `${keys}/stranger.pub`, '-s', `${keys}/stranger.key`], { stdio: 'ignore' });
    run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=ORVEN Launcher test',
      '-addext', 'extendedKeyUsage=codeSigning', '-keyout', `${keys}/cert.key`, '-out', `${keys}/cert.pem`], { stdio: 'ignore' });
    run('openssl', ['pkcs12', '-export', '-inkey', `${keys}/cert.key`, '-in', `${keys}/cert.pem`,
      '-out', `${keys}/cert.p12`, '-passout', 'pass:Пароль 1'], { stdio: 'ignore' });

    // Both releases from the same build folders: the second rebuilds what carries the version.
    for (const version of ['1.0.3', '1.0.4']) {
      const started = Date.now();
      run(path.join(source, 'scripts/release'), [], {
        stdio: ['ignore', 'inherit', 'inherit'],
        env: {
          ...process.env,
          ORVEN_RELEASE_KEY: `${keys}/release.key`,
          ORVEN_RELEASE_URL: `http://127.0.0.1:${port}/files/${version}`,
          ORVEN_VERSION: version,
          ORVEN_WINDOWS_CERT: `${keys}/cert.p12`,
          ORVEN_WINDOWS_CERT_PASSWORD: 'Пароль 1',
          ORVEN_RELEASE_DIR: release,
          // The suite runs from a working checkout, and a second run finds its releases made.
          ORVEN_RELEASE_UNCOMMITTED: '1',
          ORVEN_RELEASE_REPLACE: '1',
        },
      });
      console.log(`release ${version} took ${Math.round((Date.now() - started) / 1000)} s`);
    }
  });

  after(async () => {
    for (const pid of processesOf(PROGRAM)) process.kill(pid, 'SIGKILL');
    if (installed().status === 0) purge();
    peer?.kill();
  });

  test('the release holds every file, each signed for its version, and the manifest names them', () => {
    for (const version of ['1.0.3', '1.0.4']) {
      const dir = files(version);
      const names = [`ORVEN-Launcher-${version}-setup.exe`, `orven-launcher_${version}-1_amd64.deb`,
        `orven-launcher-${version}-linux-x86_64`];
      assert.deepEqual(fs.readdirSync(dir).sort(),
        [...names, ...names.map((n) => `${n}.minisig`), 'manifest.json'].sort(), version);
      const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
      assert.equal(manifest.version, version);
      assert.deepEqual(Object.keys(manifest.platforms).sort(), ['linux-x86_64', 'linux-x86_64-deb', 'windows-x86_64']);
      const keyed = { 'windows-x86_64': names[0], 'linux-x86_64-deb': names[1], 'linux-x86_64': names[2] };
      for (const [key, name] of Object.entries(keyed)) {
        const file = path.join(dir, name);
        run('minisign', ['-V', '-q', '-p', `${keys}/release.pub`, '-m', file]);
        assert.equal(fs.readFileSync(`${file}.minisig`, 'utf8').split('\n')[2], `trusted comment: version:${version}`);
        assert.equal(manifest.platforms[key].url, `http://${new URL(manifest.platforms[key].url).host}/files/${version}/${name}`);
        assert.equal(manifest.platforms[key].signature, fs.readFileSync(`${file}.minisig`).toString('base64'));
      }
      // The programs compiled in that key and this version.
      const program = fs.readFileSync(path.join(dir, names[2]));
      assert.ok(program.includes(fs.readFileSync(`${keys}/release.pub`).toString('base64')), 'the release key is compiled in');
      assert.ok(program.includes(`"version": "${version}"`), 'the configuration says the version');
    }
    // The installer and both programs carry the certificate's signature.
    for (const file of [path.join(files('1.0.4'), 'ORVEN-Launcher-1.0.4-setup.exe'),
      path.join(release, 'build/windows/src/orven-launcher.exe'), path.join(release, 'build/windows/tools/orven-cli.exe')]) {
      const check = spawnSync('osslsigncode', ['verify', '-CAfile', `${keys}/cert.pem`, '-in', file], { encoding: 'utf8' });
      assert.equal(check.status, 0, `${file}: ${check.stdout}${check.stderr}`);
    }
  });

  test('a release whose compiled-in key does not verify its signatures is refused', () => {
    const refused = spawnSync(path.join(source, 'scripts/release'), [], {
      encoding: 'utf8',
      env: {
        ...process.env,
        ORVEN_RELEASE_KEY: `${keys}/release.key`,
        ORVEN_RELEASE_URL: 'http://127.0.0.1:9/files/9.9.9',
        ORVEN_VERSION: '9.9.9',
        ORVEN_UPDATE_PUBKEY: fs.readFileSync(`${keys}/stranger.pub`).toString('base64'),
        ORVEN_RELEASE_DIR: release,
        ORVEN_RELEASE_UNCOMMITTED: '1',
      },
    });
    assert.notEqual(refused.status, 0);
    assert.match(refused.stderr, /the compiled-in key does not verify .*: refusing this release/);
    assert.ok(!fs.existsSync(files('9.9.9')), 'nothing of it was made');
  });

  test('lintian finds no error and no warning; the metainfo is valid', () => {
    const deb = path.join(files('1.0.3'), 'orven-launcher_1.0.3-1_amd64.deb');
    const lint = spawnSync('lintian', ['-E', '--pedantic', '--tag-display-limit', '0', deb], { encoding: 'utf8' });
    const findings = lint.stdout.split('\n').filter((l) => /^[EW]: /.test(l));
    assert.deepEqual(findings, [], lint.stdout + lint.stderr);
    assert.equal(lint.status, 0, lint.stdout + lint.stderr);
    const unpacked = path.join(work, 'unpacked');
    fs.rmSync(unpacked, { recursive: true, force: true });
    run('dpkg-deb', ['-x', deb, unpacked]);
    const check = spawnSync('appstreamcli', ['validate', '--no-net',
      path.join(unpacked, 'usr/share/metainfo/com.orven.launcher.metainfo.xml')], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.equal(fs.readFileSync(path.join(unpacked, 'usr/lib/orven-launcher/install-kind'), 'utf8'), 'deb\n');
  });

  test('apt-get installs 1.0.3 and the package manager vouches for every file', () => {
    run('apt-get', ['install', '-y', '-q', '--no-install-recommends', path.join(files('1.0.3'), 'orven-launcher_1.0.3-1_amd64.deb')],
      { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
    assert.equal(installed().stdout, 'install ok installed 1.0.3-1');
    assert.equal(run('dpkg', ['--verify', 'orven-launcher']), '');
    packageFiles = run('dpkg', ['-L', 'orven-launcher']).split('\n').filter(Boolean);
    assert.ok(packageFiles.includes(PROGRAM));
  });

  test('an ordinary user: the package shows the server list; the per-user roads', (t) => {
    // Two per-user copies of 1.0.3, each in a folder of its own, owned by the player.
    const player = path.join(work, 'player');
    fs.rmSync(player, { recursive: true, force: true });
    for (const copy of ['writable', 'read-only']) {
      const prefix = path.join(player, copy);
      run(cmake, ['--install', path.join(release, 'build/linux'), '--prefix', prefix], { stdio: 'ignore' });
      fs.copyFileSync(path.join(files('1.0.3'), 'orven-launcher-1.0.3-linux-x86_64'), path.join(prefix, 'lib/orven-launcher/orven-launcher'));
    }
    fs.mkdirSync(path.join(player, 'home'));
    run('chown', ['-R', `${NOBODY}:${NOBODY}`, player]);
    for (const f of [routes, requestLog]) fs.chmodSync(f, 0o666);
    const home = path.join(player, 'home');
    // The player's half runs as nobody, from this checkout and its build: a clone in a folder
    // nobody cannot enter (under /root, say) cannot run it.
    const reach = spawnSync('setpriv', [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--',
      'sh', '-c', 'test -r "$1" && test -x "$2" && test -w "$3" && test -r "$4"', 'sh',
      path.join(here, 'package_player.test.mjs'), process.execPath, player, steamLibrary]);
    if (reach.status !== 0) {
      t.skip(`nobody cannot reach ${here}, ${process.execPath} or ${player}`);
      return;
    }
    const result = spawnSync('setpriv', [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--',
      'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', process.execPath, '--test', path.join(here, 'package_player.test.mjs')], {
      stdio: 'inherit',
      cwd: player,
      env: {
        PATH: process.env.PATH,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
        XDG_RUNTIME_DIR: path.join(home, 'run'),
        TMPDIR: player,
        ORVEN_STEAM_LIBRARY: steamLibrary,
        ORVEN_ROUND_TRIP_ROUTES: routes,
        ORVEN_ROUND_TRIP_LOG: requestLog,
        ORVEN_ROUND_TRIP_ENDPOINT: endpoint,
        ORVEN_ROUND_TRIP_RELEASE: release,
        ORVEN_ROUND_TRIP_WRITABLE: path.join(player, 'writable'),
        ORVEN_ROUND_TRIP_READ_ONLY: path.join(player, 'read-only'),
        ORVEN_ARTIFACT_DIR: path.join(player, 'artifacts'),
      },
    });
    if (fs.existsSync(path.join(player, 'artifacts'))) {
      fs.cpSync(path.join(player, 'artifacts'), artifacts, { recursive: true, force: true });
    }
    assert.equal(result.status, 0, 'the player\'s half passed (see above)');
  });

  describe('as root, with the privilege prompt on PATH', { concurrency: false }, () => {
    let driver;
    let home;
    let bin;
    let logFolder;
    let stranger;
    const savedPath = process.env.PATH;
    const savedState = process.env.XDG_STATE_HOME;
    const STEP = '/usr/libexec/orven-launcher/install-update';
    // The prompt stand-in, root's in a folder of root's (the launcher takes no other): records
    // its arguments, then, as `prompt-mode` says, swaps the package for another while it would be
    // on screen, or waits for `prompt-answered` (its id in `prompt-pid`), then runs what it is given.
    const promptFile = (name) => path.join(home.home, name);
    const promptMode = (mode) => {
      for (const name of ['pkexec-args', 'prompt-pid', 'prompt-answered']) fs.rmSync(promptFile(name), { force: true });
      fs.writeFileSync(promptFile('prompt-mode'), mode);
    };
    const promptArgs = () => fs.readFileSync(promptFile('pkexec-args'), 'utf8').split('\n').filter(Boolean);
    before(async () => {
      home = quietHome('orven-round-trip-', 'Выживший');
      process.env.XDG_STATE_HOME = path.join(home.home, '.local', 'state');
      logFolder = path.join(process.env.XDG_STATE_HOME, 'OrvenLauncher');
      const deploy = JSON.parse(fs.readFileSync(process.env.ORVEN_DEPLOY_FILE, 'utf8'));
      fs.writeFileSync(process.env.ORVEN_DEPLOY_FILE, JSON.stringify({ ...deploy, UPDATE_ENDPOINT: endpoint }));
      // A package of another content named like ours, as another program of the player's could put there.
      const tree = path.join(home.home, 'stranger');
      fs.mkdirSync(path.join(tree, 'DEBIAN'), { recursive: true });
      fs.mkdirSync(path.join(tree, 'usr/share/orven-stranger'), { recursive: true });
      fs.writeFileSync(path.join(tree, 'usr/share/orven-stranger/marker'), 'not ours\n');
      fs.writeFileSync(path.join(tree, 'DEBIAN/control'), 'Package: orven-launcher\nVersion: 1.0.4-1\n' +
        'Architecture: amd64\nMaintainer: Someone <someone@orven.invalid>\nDescription: not the launcher\n');
      stranger = path.join(home.home, 'stranger.deb');
      run('dpkg-deb', ['--build', '--root-owner-group', tree, stranger], { stdio: 'ignore' });
      bin = path.join(home.home, 'bin');
      fs.mkdirSync(bin);
      const q = (s) => `'${s.replace(/'/g, `'\\''`)}'`;
      fs.writeFileSync(path.join(bin, 'pkexec'), `#!/bin/sh
printf '%s\\n' "$@" >>${q(promptFile('pkexec-args'))}
case "$(cat ${q(promptFile('prompt-mode'))})" in
swap) cat ${q(stranger)} >"$2" ;;
wait)
  echo $$ >${q(promptFile('prompt-pid'))}
  i=0
  while [ ! -e ${q(promptFile('prompt-answered'))} ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done ;;
esac
exec "$@"
`, { mode: 0o755 });
      // A relative PATH entry holding a pkexec too: never taken.
      fs.mkdirSync(path.join(home.home, 'rel'));
      fs.writeFileSync(path.join(home.home, 'rel', 'pkexec'), `#!/bin/sh\ntouch ${q(promptFile('relative-pkexec-ran'))}\nexec "$@"\n`, { mode: 0o755 });
      process.env.PATH = `rel:${bin}:${savedPath}`;
      driver = await startDriver();
    });
    after(async () => {
      await driver?.stop();
      process.env.PATH = savedPath;
      if (savedState === undefined) delete process.env.XDG_STATE_HOME;
      else process.env.XDG_STATE_HOME = savedState;
      await home?.remove();
    });
    const asked = (p) => readJsonLines(requestLog).filter((r) => r.path === p).length;
    const downloads = () => readJsonLines(requestLog).filter((r) => r.path.startsWith('/files/')).length;
    const packageLog = () => path.join(logFolder, 'launcher.package-manager.log');
    const expectTheStepWasAsked = (args) => {
      assert.equal(args.length, 4, args.join('\n'));
      assert.equal(args[0], STEP);
      assert.match(args[1], /\/orven-update-[0-9a-f]{16}\/orven-launcher_1\.0\.4_amd64\.deb$/);
      assert.equal(args[2], '1.0.4');
      assert.equal(args[3], JSON.parse(fs.readFileSync(path.join(files('1.0.4'), 'manifest.json'), 'utf8')).platforms['linux-x86_64-deb'].signature);
    };

    test('the package holds its privileged step and its polkit action, both root\'s', () => {
      const step = fs.statSync(STEP);
      assert.equal(step.uid, 0);
      assert.equal(step.mode & 0o7777, 0o755);
      const policy = fs.readFileSync('/usr/share/polkit-1/actions/com.orven.launcher.update.policy', 'utf8');
      assert.match(policy, new RegExp(`<annotate key="org.freedesktop.policykit.exec.path">${STEP}</annotate>`));
      assert.match(policy, /<message xml:lang="ru">ORVEN Launcher устанавливает свою новую версию/);
      // Run by anyone but root, it does nothing.
      const asNobody = spawnSync('setpriv', [`--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--', STEP,
        path.join(files('1.0.4'), 'orven-launcher_1.0.4-1_amd64.deb'), '1.0.4', 'c2ln'], { encoding: 'utf8' });
      assert.equal(asNobody.status, 10, asNobody.stdout + asNobody.stderr);
      assert.match(asNobody.stdout, /refused: this step runs as root, through pkexec/);
    });

    test('with only the program file offered, nothing under /usr changes and nothing is downloaded', async () => {
      promptMode('');
      endpointRoutes(routes, { manifest: path.join(files('1.0.4'), 'manifest.json'), only: ['linux-x86_64', 'windows-x86_64'] });
      const before = { program: digest(PROGRAM), downloads: downloads(), checks: asked('/api/update/linux/x86_64/1.0.3') };
      const { wrapper, output } = launcherWrapper(home.home, 'program-only', '/usr/bin/orven-launcher');
      const win = await Window.open(driver, wrapper, artifacts);
      try {
        await waitUntil(() => fs.existsSync(`${output}.out`) &&
          fs.readFileSync(`${output}.out`, 'utf8').includes('[Updater] 1.0.4 offers nothing for linux-x86_64-deb'), 60000, 'the check');
        assert.equal(asked('/api/update/linux/x86_64/1.0.3'), before.checks + 1);
        assert.equal(await win.session.execute('return document.querySelectorAll(".update-modal").length'), 0);
      } finally {
        await win.close();
      }
      assert.equal(downloads(), before.downloads);
      assert.equal(digest(PROGRAM), before.program);
      assert.equal(run('dpkg', ['--verify', 'orven-launcher']), '');
      assert.equal(installed().stdout, 'install ok installed 1.0.3-1');
      assert.ok(!fs.existsSync(promptFile('pkexec-args')));
    });

    test('a package swapped while the prompt is up is never installed, and the page says why', async () => {
      promptMode('swap');
      endpointRoutes(routes, { manifest: path.join(files('1.0.4'), 'manifest.json') });
      const before = digest(PROGRAM);
      const { wrapper } = launcherWrapper(home.home, 'package-swapped', '/usr/bin/orven-launcher');
      const win = await Window.open(driver, wrapper, artifacts);
      try {
        await win.find('.update-modal', 60000);
        await win.click('.update-btn.primary');
        await win.find('.update-error', 300000);
        const said = await win.text('.update-error');
        await win.screenshot('package-swapped-refused');
        assert.match(said, /^Ошибка обновления: пакет не прошёл проверку перед установкой \(The signature verification failed\), ничего не установлено\. /);
        assert.match(said, /sudo apt install \.\/orven-launcher_1\.0\.4-1_amd64\.deb$/);
      } finally {
        await win.close();
      }
      expectTheStepWasAsked(promptArgs());
      assert.equal(installed().stdout, 'install ok installed 1.0.3-1');
      assert.equal(digest(PROGRAM), before);
      assert.ok(!fs.existsSync('/usr/share/orven-stranger'), 'nothing of the stranger is installed');
      assert.equal(run('dpkg', ['--verify', 'orven-launcher']), '');
      assert.match(fs.readFileSync(packageLog(), 'utf8'), /\[install-update\] refused: The signature verification failed/);
      assert.ok(!fs.existsSync(promptFile('relative-pkexec-ran')), 'the pkexec of a relative PATH entry never ran');
    });

    test('a launcher ended while the prompt is up: the install completes and what it said is in the log folder', async () => {
      promptMode('wait');
      endpointRoutes(routes, { manifest: path.join(files('1.0.4'), 'manifest.json') });
      const { wrapper } = launcherWrapper(home.home, 'package-ended', '/usr/bin/orven-launcher');
      const win = await Window.open(driver, wrapper, artifacts);
      let prompt;
      try {
        await win.find('.update-modal', 60000);
        await win.click('.update-btn.primary');
        await waitUntil(() => fs.existsSync(promptFile('prompt-pid')) && fs.readFileSync(promptFile('prompt-pid'), 'utf8').trim(),
          300000, 'the prompt');
        prompt = Number(fs.readFileSync(promptFile('prompt-pid'), 'utf8'));
        // The privileged step holds the three standard descriptors only: nothing of the launcher's.
        // (The stand-in's shell reads its own script through one more.)
        const fds = Object.fromEntries(fs.readdirSync(`/proc/${prompt}/fd`)
          .map((fd) => [fd, fs.readlinkSync(`/proc/${prompt}/fd/${fd}`)])
          .filter(([, file]) => file !== path.join(bin, 'pkexec')));
        assert.deepEqual(fds, { 0: '/dev/null', 1: packageLog(), 2: packageLog() }, JSON.stringify(fds));
        // No signal ignored but the C library's own two (32 and 33), which its spawn leaves so.
        const ignored = BigInt(`0x${fs.readFileSync(`/proc/${prompt}/status`, 'utf8').match(/^SigIgn:\t([0-9a-f]+)$/m)[1]}`);
        assert.equal(ignored & 0x7fffffffn, 0n, ignored.toString(16));
        // A session of its own: the end of the launcher's does not reach it.
        assert.equal(fs.readFileSync(`/proc/${prompt}/stat`, 'utf8').split(') ')[1].split(' ')[3], String(prompt));
      } finally {
        for (const pid of processesOf(PROGRAM)) process.kill(pid, 'SIGKILL');
        await win.close();
      }
      await waitUntil(() => processesOf(PROGRAM).length === 0, 60000, 'the launcher gone');
      fs.writeFileSync(promptFile('prompt-answered'), '');
      await waitUntil(() => !fs.existsSync(`/proc/${prompt}`), 300000, 'the install to finish');
      assert.equal(installed().stdout, 'install ok installed 1.0.4-1');
      assert.equal(run('dpkg', ['--audit']), '', 'dpkg was not interrupted');
      assert.equal(run('dpkg', ['--verify', 'orven-launcher']), '');
      const said = fs.readFileSync(packageLog(), 'utf8');
      assert.match(said, /\[install-update\] installed version 1\.0\.4/);
      assert.match(said, /Setting up orven-launcher \(1\.0\.4-1\)/);
      expectTheStepWasAsked(promptArgs());
      // Back to 1.0.3 for the next road.
      run('apt-get', ['install', '-y', '-q', '--allow-downgrades', '--no-install-recommends', path.join(files('1.0.3'), 'orven-launcher_1.0.3-1_amd64.deb')],
        { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
      assert.equal(installed().stdout, 'install ok installed 1.0.3-1');
    });

    test('the package road: the prompt runs the package\'s step, dpkg says 1.0.4, the new version starts', async () => {
      promptMode('');
      endpointRoutes(routes, { manifest: path.join(files('1.0.4'), 'manifest.json') });
      const { wrapper } = launcherWrapper(home.home, 'package-road', '/usr/bin/orven-launcher');
      const checks = asked('/api/update/linux/x86_64/1.0.4');
      const win = await Window.open(driver, wrapper, artifacts);
      try {
        await win.find('.update-modal', 60000);
        assert.equal(await win.text('.update-version'), 'Версия 1.0.4');
        await win.screenshot('package-update-offered');
        await win.click('.update-btn.primary');
        await waitUntil(() => asked('/api/update/linux/x86_64/1.0.4') > checks, 300000, 'the new version asking for its updates');
      } finally {
        await win.close();
        for (const pid of processesOf(PROGRAM)) process.kill(pid, 'SIGTERM');
      }
      const prompt = promptArgs();
      expectTheStepWasAsked(prompt);
      assert.ok(!fs.existsSync(path.dirname(prompt[1])), 'the downloaded package is gone');
      assert.equal(installed().stdout, 'install ok installed 1.0.4-1');
      assert.equal(run('dpkg', ['--verify', 'orven-launcher']), '');
      assert.ok(!fs.existsSync('/usr/share/orven-stranger'));
    });
  });

  test('purge leaves nothing under /usr', () => {
    assert.equal(purge().status, 0);
    assert.notEqual(installed().status, 0, 'dpkg knows the package no more');
    const left = packageFiles.filter((f) => fs.existsSync(f) && !fs.statSync(f).isDirectory());
    assert.deepEqual(left, []);
    assert.ok(!fs.existsSync('/usr/lib/orven-launcher'));
    assert.equal(run('find', ['/usr', '-xdev', '-name', '*orven*']), '');
  });
});
