// File: common.js
// Helpers of the browser test pages: reporting to the stub, the test's
// go-ahead, and a call on the command channel without the page API.
window.ovTest = (() => {
  const report = (body) => fetch('/__report', {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function until(fn, what, timeoutMs = 60000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(50);
    }
  }
  // The test answers GET /__go/<name> once it has done its part.
  const go = (name) => until(async () => (await fetch('/__go/' + name, { cache: 'no-store' })).ok, 'go ' + name);
  // A readable answer when the channel heard the caller, else the error's name.
  async function bareCall() {
    try {
      const r = await fetch('ovipc://localhost/orvex_window_ctl', { method: 'POST', body: '{"op":"maximize"}' });
      return { status: r.status, text: await r.text() };
    } catch (e) {
      return { err: e.name };
    }
  }
  return { report, sleep, until, go, bareCall };
})();
