// Test initialization script: records what a frame looks like at document start.
window.__TEST_INIT__ = {
  href: location.href,
  scriptsBefore: document.scripts.length,
  pageApi: typeof window.__OVSHELL__,
};
