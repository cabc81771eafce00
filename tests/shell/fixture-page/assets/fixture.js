// A stand-in page: proves that module scripts load and the bridge is present.
const root = document.getElementById('root');
root.dataset.bridge = typeof window.__ORVEN__?.invoke === 'function' ? 'ready' : 'missing';
root.textContent = 'Страница загружена';
window.__fixtureLoaded = true;
