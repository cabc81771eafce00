// The window at rest: the page's decorative motion stops while nobody can see it, under a
// window manager as on a desktop (without one nothing can minimize a window), and runs again
// once the window is back. Run under xvfb-run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window, quietHome, sleep, startWindowManager } from './launcher.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-e2e-artifacts');
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// A player who has been here before (no first-start dialog), every service on a closed port.
const home = quietHome('orven-motion-', 'Выживший');

const running = (motion) => motion.animations.filter((a) => a.state === 'running');

describe('the window at rest', { concurrency: false }, () => {
  let wm;
  let driver;
  let win;

  before(async () => {
    wm = await startWindowManager();
    driver = await startDriver();
    win = await Window.open(driver, launcher, artifacts);
    await win.waitFor('document.querySelector(".server-card") && !document.querySelector(".loading-screen")',
      30000, 'the server list');
  });

  after(async () => {
    await win?.close();
    await driver?.stop();
    wm?.kill();
    await home.remove();
  });

  test('on the server list the title bar moves; the card particles, unseen, hold still until the pointer comes', async () => {
    let motion = await win.motion();
    assert.equal(motion.paused, false);
    // The flame is stepped by the page's timer; no endless CSS animation runs, since each one
    // would have the engine draw every display frame.
    assert.deepEqual(running(motion), []);
    assert.ok(motion.stepped.some((s) => s.on === 'titlebar-logo' && s.name === 'float'), JSON.stringify(motion));
    assert.ok(await win.moves('titlebar-logo'), 'the title bar flame moves');
    const particles = motion.animations.filter((a) => a.on === 'fire-particle');
    assert.equal(particles.length, 20);
    assert.ok(particles.every((a) => a.state === 'paused'), JSON.stringify(particles));

    const card = await win.find('.server-card');
    await win.session.cmd('POST', '/actions', { actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: { [ELEMENT]: card }, x: 0, y: 0 }],
    }] });
    await win.waitFor(`document.getAnimations().filter((a) => a.effect.target.className === 'fire-particle'
      && a.playState === 'running').length === 20`, 5000, 'the particles under the pointer');
    await win.session.cmd('POST', '/actions', { actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: 'viewport', x: 5, y: 700 }],
    }] });
    await win.waitFor(`document.getAnimations().filter((a) => a.effect.target.className === 'fire-particle')
      .every((a) => a.playState === 'paused')`, 5000, 'the particles to stop once the pointer left');
  });

  test('minimized, the document is hidden and nothing moves; restored, the motion goes on', async () => {
    await win.session.cmd('POST', '/window/minimize', {});
    await win.waitFor('document.visibilityState === "hidden"', 60000, 'the page to be hidden');
    let motion = await win.motion();
    assert.equal(motion.paused, true);
    assert.deepEqual(running(motion), []);
    assert.equal(await win.moves('titlebar-logo'), false, 'the flame holds still');

    await win.session.cmd('POST', '/window/rect', { width: 1280, height: 800 });
    await win.waitFor('document.visibilityState === "visible"', 60000, 'the page to be shown');
    await sleep(100);
    motion = await win.motion();
    assert.equal(motion.paused, false);
    assert.ok(await win.moves('titlebar-logo'), 'the flame moves again');
  });
});
