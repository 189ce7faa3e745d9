// File: failures.test.mjs
// Failures the engine does not count as failed navigations on its own, in
// the real program against the loopback platform: an HTTP error answer of
// the panel host (on the first load, on a later navigation and on the
// offline page's retry), and a web process that dies under the main window.
// Each shows the offline page with error 0, and the retry brings the panel.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';
import { mainWindow, copiedPageText, descendants } from './screen.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'navigation_pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';
const RETRY_MS = 10000;
// The panel page as the stub serves it when no answer is scripted.
const PANEL = { status: 200, body: fs.readFileSync(path.join(pages, 'app/kvt.html'), 'utf8'),
  headers: { 'content-type': 'text/html; charset=utf-8' } };

after(stopAll);
afterEach(stopAll);

const env = { ORVEX_SHARED_SIGNIN: '0' };
const loads = (reports) => reports.filter((r) => r.step === 'load');
const panelRequests = async (stub) => (await stub.requests()).filter((q) => q.path.startsWith('/app/kvt'));

// Waits until the main window shows the offline page, and returns its text.
async function offlinePage(display, run, { timeoutMs = 30000, intervalMs = 300 } = {}) {
  let text = '';
  await waitFor(() => {
    const win = mainWindow(display);
    text = win ? copiedPageText(display, win) : '';
    return /error -?\d+/.test(text);
  }, { timeoutMs, intervalMs, what: 'the offline page' }).catch((e) => {
    e.message += `; copied: ${JSON.stringify(text)}\nstderr:\n${run.stderr}`;
    throw e;
  });
  return text;
}

const errorOf = (text) => /error (-?\d+)/.exec(text)[1];

test('HTTP error answers of the panel host are failed navigations: offline page, error 0, then the panel',
  { timeout: 120000 }, async (t) => {
    const cases = [
      // The first load and the retry from the offline page are answered 404.
      { name: '404 on the first load and on a retry', status: 404, start: `${BUILTIN}`, route: '/app/kvt' },
      // The panel loads; then the platform answers 503 to the panel's next
      // navigation and to the retry of the start address.
      { name: '503 on a later navigation', status: 503, start: `${BUILTIN}&do=later`, route: '/app/kvt/down' },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const display = await startDisplay();
        const stub = await startStub({ pages });
        const down = { status: c.status, body: 'the platform is down', headers: { 'content-type': 'text/html' } };
        await stub.config({ [`GET ${c.route}`]: down });
        const run = await runProgram({ display: display.display, args: [c.start], env });
        if (c.route !== '/app/kvt') {
          const [first] = loads(await stub.waitForReports((r) => loads(r).length >= 1));
          assert.equal(first.href, c.start);
          await stub.config({ 'GET /app/kvt': down, 'GET /__go/later': { status: 200, body: '{}' } });
        }
        const text = await offlinePage(display.display, run);
        assert.equal(errorOf(text), '0', text);
        assert.match(text, /The Orvex server cannot be reached/);
        screenshot(display.display, `startup-http-${c.status}`);
        if (c.status === 404) {
          // The offline page's retry is answered 404 too: the offline page again.
          await waitFor(async () => (await panelRequests(stub)).length >= 2,
            { timeoutMs: RETRY_MS + 10000, what: 'the retry' });
          assert.equal(errorOf(await offlinePage(display.display, run)), '0');
        }
        // The platform answers again: the retry loads the start address.
        const before = loads(await stub.reports()).length;
        await stub.config({ 'GET /app/kvt': PANEL });
        const back = await stub.waitForReports((r) => loads(r).length > before,
          { timeoutMs: RETRY_MS + 15000, what: 'the panel after the retry' });
        assert.equal(loads(back)[before].href, c.start);
        const asked = (await panelRequests(stub)).map((q) => `${q.path}?${q.query}`);
        assert.ok(asked.every((a) => a === `/app/kvt?${c.start.split('?')[1]}` || a.startsWith(`${c.route}?`)),
          JSON.stringify(asked));
        await run.stop();
        await stub.stop();
        await display.stop();
      });
    }
  });

test('the web processes die: the main window shows the offline page within 2 s, then the panel again; ' +
  'a further window reloads its address', { timeout: 90000 }, async () => {
    const display = await startDisplay();
    const stub = await startStub({ pages });
    const start = `${BUILTIN}&do=window`;
    const other = stub.url('/app/other');
    const run = await runProgram({ display: display.display, args: [start], env });
    const opened = await stub.waitForReports((r) => r.some((x) => x.step === 'opened') &&
      loads(r).some((x) => x.href === other));
    assert.deepEqual(opened.find((x) => x.step === 'opened').reply, { ok: null });
    await waitFor(() => mainWindow(display.display), { what: 'the main window' });
    const killed = descendants(run.pid, 'WebKitWebProces');
    assert.ok(killed.length >= 1, 'a web process of the program');
    for (const pid of killed) process.kill(pid, 'SIGKILL');
    const at = Date.now();
    const text = await offlinePage(display.display, run, { timeoutMs: 2000, intervalMs: 100 });
    assert.equal(errorOf(text), '0', text);
    const shownAfter = Date.now() - at;
    assert.ok(shownAfter <= 2500, `offline page after ${shownAfter} ms`);
    screenshot(display.display, 'startup-web-process-gone');
    // The further window has loaded its address again, in a new web process.
    await stub.waitForReports((r) => loads(r).filter((x) => x.href === other).length >= 2,
      { timeoutMs: 5000, what: 'the further window reloaded' });
    // The retry starts a new web process and loads the start address.
    const back = await stub.waitForReports((r) => loads(r).filter((x) => x.href === start).length >= 2,
      { timeoutMs: RETRY_MS + 15000, what: 'the panel after the retry' });
    assert.equal(loads(back).filter((x) => x.href === start).length, 2);
    assert.equal(loads(back).filter((x) => x.href === other).length, 2, 'one reload of the further window');
    const state = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('running'), 0))]);
    assert.equal(state, 'running', `the program ended\nstderr:\n${run.stderr}`);
    assert.match(run.stderr, /^the web process of window `main` ended \(crashed\)$/m);
    await run.stop();
    await stub.stop();
    await display.stop();
  });
