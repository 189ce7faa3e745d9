// File: offline_dns.test.mjs
// The offline page for a host name that does not resolve: the panel sends
// the main window to a name our own resolver answers "no such name"; the
// page must show error 13, retry the start address every 10 s and on its
// button. Runs only inside run_in_netns.sh's namespace (loopback only, our
// resolver on 127.0.0.1:53); it refuses to start anything elsewhere.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import dns from 'node:dns';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';
import { startNxdomainServer } from './nxdomain_server.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';
const BAD_HOST = 'kvt-offline.test';
const RETRY_MS = 10000;
const BUTTON_RGB = [0x2f, 0x8f, 0x5b];  // the retry button's background

after(stopAll);

// Fails unless only loopback exists and the only resolver is 127.0.0.1.
function assertIsolated() {
  const links = spawnSync('ip', ['-o', 'link', 'show'], { encoding: 'utf8' });
  assert.equal(links.status, 0, links.stderr);
  const names = [...links.stdout.matchAll(/^\d+:\s+([^:@\s]+)/gm)].map((m) => m[1]);
  assert.deepEqual(names, ['lo'], `network links besides loopback: ${names}`);
  const resolv = fs.readFileSync('/etc/resolv.conf', 'utf8');
  const servers = [...resolv.matchAll(/^\s*nameserver\s+(\S+)/gm)].map((m) => m[1]);
  assert.deepEqual(servers, ['127.0.0.1'], `resolv.conf: ${resolv}`);
}

function x(display, cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display }, ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

function mainWindowId(display) {
  const out = x(display, 'xdotool', ['search', '--onlyvisible', '--name', '^Quorilan$']);
  const ids = out.split('\n').filter(Boolean);
  assert.equal(ids.length, 1, `windows titled Quorilan: ${ids}`);
  return ids[0];
}

// The page's text as the user can copy it: focus the page away from the
// button, select all, copy, read the clipboard.
function copiedPageText(display, win) {
  x(display, 'xdotool', ['windowactivate', '--sync', win]);
  x(display, 'xdotool', ['mousemove', '--window', win, '6', '6', 'click', '1']);
  x(display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'ctrl+c']);
  const r = spawnSync('xclip', ['-display', display, '-selection', 'clipboard', '-t', 'UTF8_STRING', '-o'],
    { encoding: 'utf8', timeout: 5000 });
  return r.status === 0 ? r.stdout : '';
}

// The centre of the retry button on screen, or null when it is not shown.
function buttonCentre(display) {
  const r = spawnSync('import', ['-display', display, '-window', 'root', '-depth', '8', 'ppm:-'],
    { maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`import: ${r.stderr}`);
  const head = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(r.stdout.toString('latin1', 0, 64));
  assert.ok(head, 'a binary PPM from import');
  const [width, height] = [Number(head[1]), Number(head[2])];
  const px = r.stdout.subarray(head[0].length);
  let [x0, y0, x1, y1] = [width, height, -1, -1];
  for (let y = 0; y < height; y += 1) {
    for (let xx = 0; xx < width; xx += 1) {
      const i = (y * width + xx) * 3;
      if (px[i] === BUTTON_RGB[0] && px[i + 1] === BUTTON_RGB[1] && px[i + 2] === BUTTON_RGB[2]) {
        if (xx < x0) x0 = xx;
        if (xx > x1) x1 = xx;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  // A button, not a stray pixel: the page's is about 150 x 40.
  if (x1 - x0 < 40 || y1 - y0 < 15) return null;
  return { x: Math.round((x0 + x1) / 2), y: Math.round((y0 + y1) / 2) };
}

test('a host name that does not resolve: offline page with error 13, retried every 10 s and on its button',
  { timeout: 240000 }, async (t) => {
    if (!process.env.OV_NETNS) {
      t.skip('runs only through run_in_netns.sh');
      return;
    }
    assertIsolated();
    const resolver = await startNxdomainServer();
    try {
      // Our resolver is the one in use, and it says no.
      await assert.rejects(dns.promises.lookup(BAD_HOST), { code: 'ENOTFOUND' });
      assert.ok(resolver.queries.some((q) => q.name === BAD_HOST), JSON.stringify(resolver.queries));
      resolver.clear();

      const display = await startDisplay();
      const stub = await startStub({ pages });
      const run = await runProgram({ display: display.display, env: { ORVEX_SHARED_SIGNIN: '0' } });
      let seen = [];  // the panel loads reported so far
      const context = () => `\nreports: ${JSON.stringify(seen)}\nstderr:\n${run.stderr}`;
      const reports = async (n, timeoutMs) => {
        seen = await stub.waitForReports(n, { timeoutMs, what: `${n} panel loads` });
        return seen;
      };

      // The first load of the start address, then the failed navigation.
      const [first] = await reports(1, 30000);
      assert.equal(first.href, BUILTIN);
      assert.equal(first.panel, BUILTIN);
      await waitFor(() => resolver.queries.some((q) => q.name === BAD_HOST),
        { what: `a query for ${BAD_HOST}` }).catch((e) => {
        screenshot(display.display, 'offline-dns-no-query');
        e.message += `; queries: ${JSON.stringify(resolver.queries)}${context()}`;
        throw e;
      });

      // What the page says, read from the document as shown.
      const win = await waitFor(() => { try { return mainWindowId(display.display); } catch { return null; } },
        { what: 'the main window' });
      let text = '';
      await waitFor(() => {
        text = copiedPageText(display.display, win);
        return /error/.test(text);
      }, { timeoutMs: 30000, intervalMs: 500, what: 'the offline page text' }).catch((e) => {
        e.message += `; copied: ${JSON.stringify(text)}${context()}`;
        throw e;
      });
      t.diagnostic(`copied from the page: ${JSON.stringify(text)}`);
      const lines = text.split('\n').map((l) => l.trim()).filter(Boolean);
      assert.deepEqual(lines, [
        '\u{1F4E1}',
        'Quorilan',
        'به کارسازِ اروکس دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره می\u200cکوشیم.',
        'The Orvex server cannot be reached. Check the internet connection \u2014 we retry every 10 seconds.',
        'دوباره بکوش \u00b7 Retry',
        'کدِ خطا \u00b7 error 13',
      ]);
      assert.ok(buttonCentre(display.display), 'the retry button is shown');
      screenshot(display.display, 'offline-dns-offline-page');

      // Unattended, it goes back to the start address every 10 s.
      const timed = await reports(3, 3 * RETRY_MS + 15000);
      for (let i = 1; i < 3; i += 1) {
        const gap = timed[i].t - timed[i - 1].t;
        assert.ok(gap >= RETRY_MS - 100 && gap < 2 * RETRY_MS, `retry ${i} came after ${gap} ms${context()}`);
        assert.equal(timed[i].href, BUILTIN);
      }

      // The button retries at once: a load well before the timer could fire.
      // A click can land on a frame painted just before the page was
      // replaced, so a cycle where the timer wins is tried again.
      let clicked = null;
      for (let attempt = 0; attempt < 3 && !clicked; attempt += 1) {
        const before = (await stub.reports()).length;
        const last = (await reports(before, 1000))[before - 1];
        const centre = await waitFor(() => {
          const asked = resolver.queries.some((q) => q.name === BAD_HOST && q.at > last.t);
          return asked && buttonCentre(display.display);
        }, { timeoutMs: 2 * RETRY_MS, intervalMs: 200, what: 'the offline page after a retry' });
        if (Date.now() - last.t > RETRY_MS / 2) {
          await reports(before + 1, 2 * RETRY_MS);  // too close to the timer; next cycle
          continue;
        }
        const at = Date.now();
        x(display.display, 'xdotool', ['mousemove', String(centre.x), String(centre.y), 'click', '1']);
        const next = (await reports(before + 1, 2 * RETRY_MS))[before];
        if (next.t - last.t < RETRY_MS - 100 && next.t >= at) clicked = next;
      }
      const all = await stub.reports();
      t.diagnostic(`panel loads at ${all.map((r) => r.t - all[0].t).join(', ')} ms; the button's at ${clicked && clicked.t - all[0].t}`);
      assert.ok(clicked, `no load came from pressing the button${context()}`);
      assert.equal(clicked.href, BUILTIN);

      // Every retry asked for exactly the start address; nothing else was asked.
      const requests = (await stub.requests()).filter((q) => !q.path.startsWith('/favicon'));
      assert.deepEqual(requests.map((q) => `${q.method} ${q.path}?${q.query}`),
        all.map(() => 'GET /app/kvt?standalone=1&sv=1.0.0.2'));
      const state = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('running'), 0))]);
      assert.equal(state, 'running', `the program ended${context()}`);

      await run.stop();
      await stub.stop();
      await display.stop();
    } finally {
      await resolver.stop();
    }
  });
