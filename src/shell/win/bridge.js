// The page bridge of the Windows window, added to every document before its own scripts. The
// library runs it in every document the view loads, so it hands the bridge (and this start's
// call token) only to a top document from the launcher's own asset listener. The shell
// replaces the three placeholders: that origin, the token and the deployment settings.
(function () {
  'use strict';
  const origin = /*ORVEN_ORIGIN*/'';
  if (window !== window.top || window.location.origin !== origin) return;
  const token = /*ORVEN_TOKEN*/'';
  const deploy = /*ORVEN_DEPLOY*/null;
  const platform = 'windows';
  // The library's bound functions, taken on first use (the library may define them after
  // this script) and held from then on.
  let boundCall = null;
  let boundWindow = null;
  const send = (body) => (boundCall = boundCall || window.__orven_call)(body);
  const windowRequest = (t, r) => (boundWindow = boundWindow || window.__orven_window)(t, r);
  /*ORVEN_BRIDGE_PAGE*/

  // The shell says on channel 0 whether the window is maximized, as the system has it: the
  // page cannot tell by its size (a window that fills a small screen is not maximized).
  let maximized = false;
  channels.set(0, (state) => { maximized = !!(state && state.maximized); });

  function ask(request) {
    windowRequest(token, request).catch(() => {});
  }

  // The frameless window: the page's drag region moves it (a double click there toggles
  // maximize), and a press within a few pixels of the edge resizes it.
  const edge = 6;
  function edgeAt(e) {
    if (maximized) return '';
    const w = window.innerWidth, h = window.innerHeight;
    const ns = e.clientY < edge ? 'n' : e.clientY >= h - edge ? 's' : '';
    const we = e.clientX < edge ? 'w' : e.clientX >= w - edge ? 'e' : '';
    return ns + we;
  }
  function dragRegion(target) {
    for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
      const style = getComputedStyle(el);
      const region = style.getPropertyValue('-webkit-app-region') || style.getPropertyValue('app-region');
      if (region === 'drag' || el.hasAttribute('data-orven-drag-region')) return true;
      if (region === 'no-drag') return false;
    }
    return false;
  }
  let cursorSet = false;
  window.addEventListener('mousemove', (e) => {
    const at = edgeAt(e);
    if (at) {
      document.documentElement.style.cursor = at + '-resize';
      cursorSet = true;
    } else if (cursorSet) {
      document.documentElement.style.cursor = '';
      cursorSet = false;
    }
  }, true);
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.defaultPrevented) return;
    const at = edgeAt(e);
    if (at) {
      e.preventDefault();
      ask('resize-' + at);
    } else if (dragRegion(e.target)) {
      e.preventDefault();
      ask(e.detail === 2 ? 'toggle-maximize' : 'drag');
    }
  }, true);
})();
