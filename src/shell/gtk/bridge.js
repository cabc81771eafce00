// The page bridge, added before any of the page's own scripts. The shell replaces the two
// placeholders: the deployment settings object and this page load's call token.
(function () {
  'use strict';
  const deploy = /*ORVEN_DEPLOY*/null;
  const token = /*ORVEN_TOKEN*/'';
  const platform = 'linux';
  const calls = window.webkit.messageHandlers.orven;
  const windowRequests = window.webkit.messageHandlers.orvenWindow;
  const send = (body) => calls.postMessage(body).then((reply) =>
    reply && reply.ok ? reply.value : Promise.reject(reply ? reply.value : 'no answer'));
  /*ORVEN_BRIDGE_PAGE*/

  // The frameless window moves by the page's drag region; a double click there toggles
  // maximize. This engine drops -webkit-app-region while parsing, so the rules that name it
  // are read from the stylesheets' own text; inline styles and the data-orven-drag-region
  // attribute mark a region too.
  const regionRules = [];
  function readRegionRules(css) {
    const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
    const rule = /([^{}]+)\{([^{}]*)\}/g;
    for (let m; (m = rule.exec(text)); ) {
      const region = /(?:-webkit-)?app-region\s*:\s*(no-drag|drag)/.exec(m[2]);
      const selector = m[1].split(';').pop().trim();
      if (!region || selector.startsWith('@')) continue;
      try {
        document.querySelector(selector);
        regionRules.push({ selector, drag: region[1] === 'drag' });
      } catch {
        // not a selector this engine knows
      }
    }
  }
  function loadRegionRules() {
    regionRules.length = 0;
    document.querySelectorAll('style').forEach((el) => readRegionRules(el.textContent || ''));
    const links = document.querySelectorAll('link[rel~="stylesheet"][href]');
    return Promise.all(Array.from(links, (link) =>
      fetch(link.href).then((r) => (r.ok ? r.text() : '')).then(readRegionRules, () => {})));
  }
  document.addEventListener('DOMContentLoaded', loadRegionRules);

  function regionOf(el) {
    // An inline style set from script (style.WebkitAppRegion) stays on the style object as a
    // plain property, since the engine does not know it.
    const inline = el.style && (el.style.WebkitAppRegion || el.style.webkitAppRegion);
    if (inline === 'drag' || inline === 'no-drag') return inline;
    if (el.hasAttribute('data-orven-drag-region')) return 'drag';
    let found = null;
    for (const r of regionRules) if (el.matches(r.selector)) found = r.drag ? 'drag' : 'no-drag';
    return found;
  }
  function dragRegion(target) {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      const region = regionOf(el);
      if (region) return region === 'drag';
    }
    return false;
  }
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.defaultPrevented || !dragRegion(e.target)) return;
    e.preventDefault();
    windowRequests.postMessage(
      JSON.stringify({ token, request: e.detail === 2 ? 'toggle-maximize' : 'drag' }));
  });
})();
