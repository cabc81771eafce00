// The real window by keyboard alone, with the driver's own key presses: the first-start dialog
// holds the focus and Escape skips it, Tab reaches the server card, Enter opens the server page,
// Tab reaches "ИГРАТЬ" and Enter presses it, Escape goes back; the list's shop bar is in view at
// the window's size; the settings' folder hints are this system's. Run under xvfb-run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../e2e-shell/webdriver.mjs';
import { Window, quietHome } from './launcher.mjs';

const launcher = process.env.ORVEN_LAUNCHER;
const artifacts = process.env.ORVEN_ARTIFACT_DIR || path.join(os.tmpdir(), 'orven-e2e-artifacts');
assert.ok(launcher, 'ORVEN_LAUNCHER names the built launcher');

const TAB = '\uE004';
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const SHIFT = '\uE008';

// A first start: no nickname yet, so the dialog comes over the list.
const home = quietHome('orven-keyboard-', '');

describe('the window by keyboard', { concurrency: false }, () => {
  let driver;
  let win;

  const focused = () => win.session.execute(`const e = document.activeElement;
    return e ? (e.getAttribute('aria-label') || e.title || e.textContent || '').trim() + ' | ' + e.className : '';`);
  const focusIs = (selector) => win.session.execute('return !!document.activeElement?.matches(arguments[0]);', [selector]);
  async function tabTo(selector, limit = 30) {
    const passed = [];
    for (let i = 0; i < limit; i++) {
      await win.press(TAB);
      if (await focusIs(selector)) return passed;
      passed.push(await focused());
    }
    throw new Error(`Tab never reached ${selector}; passed ${JSON.stringify(passed)}`);
  }

  before(async () => {
    driver = await startDriver();
    win = await Window.open(driver, launcher, artifacts);
    await win.find('.nickname-modal', 30000);
  });

  after(async () => {
    await win?.close();
    await driver?.stop();
    await home.remove();
  });

  test('the first-start dialog takes the focus, keeps Tab inside and is skipped by Escape', async () => {
    await win.waitFor('document.activeElement?.classList.contains("nickname-input")', 60000, 'the field focused');
    for (const held of [undefined, SHIFT, undefined, undefined]) {
      await win.press(TAB, held);
      assert.ok(await win.session.execute('return !!document.activeElement?.closest(".nickname-modal");'), await focused());
    }
    await win.screenshot('keyboard-nickname-dialog');
    await win.press(ESCAPE);
    await win.waitFor('!document.querySelector(".nickname-modal")', 60000, 'the dialog skipped');
  });

  test('Tab reaches the server card, Enter opens its page, Tab and Enter press ИГРАТЬ, Escape goes back', async () => {
    const bar = await win.session.execute(`const r = document.querySelector('.social-buttons').getBoundingClientRect();
      return { bottom: r.bottom, height: innerHeight, scrolled: document.querySelector('.app-content').scrollTop };`);
    assert.ok(bar.bottom <= bar.height && bar.scrolled === 0, `the shop bar in view: ${JSON.stringify(bar)}`);

    await tabTo('.server-card');
    await win.screenshot('keyboard-server-card');
    await win.press(ENTER);
    await win.find('.server-details');
    await win.session.execute(`window.__pressed = [];
      document.addEventListener('click', (e) => window.__pressed.push(e.target.className), true);`);
    await tabTo('.details-launch');
    await win.press(ENTER);
    await win.waitFor('window.__pressed.some((c) => c.includes("details-launch"))', 5000, 'ИГРАТЬ pressed');
    await win.press(ESCAPE);
    await win.find('.server-list');
  });

  test('the settings show this system\'s folder hints', async () => {
    await win.click('.titlebar-settings');
    await win.find('#setting-game_path');
    const hints = await win.session.execute(
      `return ['game_path', 'mods_path', 'steam_path'].map((k) => document.getElementById('setting-' + k).placeholder);`);
    assert.deepEqual(hints, [
      '~/.local/share/Steam/steamapps/common/DayZ',
      '~/.local/share/Steam/steamapps/workshop/content/221100',
      '~/.local/share/Steam',
    ]);
  });
});
