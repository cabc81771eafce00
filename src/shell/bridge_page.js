// The page side that the bridges of both windows share; the build puts it inside each bridge's
// own closure, which supplies `deploy`, `token`, `platform` ("linux" or "windows") and
// `send(body)` (a promise of the answer).
  const channels = new Map();
  let nextChannel = 1;

  function freeze(value) {
    if (value && typeof value === 'object') {
      Object.values(value).forEach(freeze);
      Object.freeze(value);
    }
    return value;
  }

  function invoke(cmd, args) {
    let body;
    try {
      body = JSON.stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return send(body);
  }

  function channel(onmessage) {
    const id = nextChannel++;
    channels.set(id, onmessage);
    return { id, toJSON: () => '__CHANNEL__:' + id };
  }

  function deliver(id, message) {
    const handler = channels.get(id);
    if (typeof handler === 'function') handler(message);
  }

  Object.defineProperty(window, '__ORVEN_DEPLOY__', { value: freeze(deploy), enumerable: true });
  Object.defineProperty(window, '__ORVEN__', {
    value: Object.freeze({ invoke, channel, platform, __deliver: deliver }),
    enumerable: true,
  });

  // Links meant for a new window or tab open in the system handler.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    const scheme = new URL(link.href, location.href).protocol;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(scheme)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: link.href }).catch((err) => console.error(err));
  });
