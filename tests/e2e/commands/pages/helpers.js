// File: helpers.js
// Small helpers of the command test pages: reporting to the stub, calling a
// command with its reply as a value, bounded polling and the test's go-ahead.
window.ovTest = (() => {
  const REPORT = 'https://127.0.0.1:27443/__report';
  const report = (body) => fetch(REPORT, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const call = async (cmd, args) => {
    try {
      return { ok: await window.__OVSHELL__.core.invoke(cmd, args) };
    } catch (e) {
      return { err: String(e) };
    }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function until(fn, what, timeoutMs = 15000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await fn();
      if (v) return v;
      if (Date.now() > end) throw new Error('timed out waiting for ' + what);
      await sleep(50);
    }
  }
  // The test scripts GET /__go/<name> once it has done its part of a step.
  const go = (name) => until(async () => (await fetch('/__go/' + name, { cache: 'no-store' })).ok, 'go ' + name, 60000);
  // Routes this document's page-API calls through a counter into the real
  // channel of a same-origin helper frame, so that the desktop bridge's
  // commands can be counted while they still reach the program.
  async function countCalls() {
    const frame = document.createElement('iframe');
    frame.src = '/blank.html';
    document.body.appendChild(frame);
    await until(() => frame.contentWindow && frame.contentWindow.__OVSHELL__ &&
      frame.contentDocument && frame.contentDocument.readyState === 'complete', 'the helper frame');
    const real = frame.contentWindow.__OVSHELL__.core.invoke;
    const calls = [];
    window.__OVSHELL__.mocks.mockIPC((cmd, args) => { calls.push(cmd); return real(cmd, args); });
    return { calls, real, stop: () => window.__OVSHELL__.mocks.clearMocks() };
  }
  // Collects the bridge's answers on this window.
  function pongs() {
    const seen = [];
    window.addEventListener('message', (e) => {
      if (e.data && e.data.type === 'orvex.tts.pong') seen.push(e.origin);
    });
    return seen;
  }
  return { report, call, sleep, until, go, countCalls, pongs };
})();
