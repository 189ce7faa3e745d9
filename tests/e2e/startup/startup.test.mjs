// File: startup.test.mjs
// The real program on a virtual display against the loopback platform: the
// main window's title and first load, the page globals (in a child frame
// too), the boot language from a fake "reg" (which also shows the WebKit
// variables the program set), and the offline page with its retry of the
// start address.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';

after(stopAll);
afterEach(stopAll);  // a failed test leaves nothing running for the next

// A folder with a fake "reg" that prints an installer language value and
// logs its arguments and the WebKit variables it inherited (see regLog).
function fakeRegDir(value) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-reg-'));
  fs.writeFileSync(path.join(dir, 'reg'),
    '#!/bin/sh\n' +
    'd=$(dirname "$0")\n' +
    '{ for a in "$@"; do printf \'%s\\n\' "$a"; done\n' +
    '  printf \'DMABUF=%s\\n\' "${WEBKIT_DISABLE_DMABUF_RENDERER-(unset)}"\n' +
    '  printf \'COMPOSITING=%s\\n\' "${WEBKIT_DISABLE_COMPOSITING_MODE-(unset)}"; } >> "$d/log"\n' +
    `printf '\\r\\nHKEY_CURRENT_USER\\\\Software\\\\orvex\\\\Orvex-kvt\\r\\n    Installer Language    REG_SZ    ${value}\\r\\n'\n`,
    { mode: 0o755 });
  return dir;
}

// What the fake "reg" logged: one line per argument, then the two variables.
const regLog = (dir) => fs.readFileSync(path.join(dir, 'log'), 'utf8');
const regCall = (dmabuf, compositing) =>
  'query\nHKCU\\Software\\orvex\\Orvex-kvt\n/v\nInstaller Language\n' +
  `DMABUF=${dmabuf}\nCOMPOSITING=${compositing}\n`;

// The display's named windows: title (UTF-8) and whether the window manager
// shows them maximized.
function windows(display) {
  const xenv = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' };
  const tree = spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8', env: xenv });
  const ids = [...tree.stdout.matchAll(/^\s+(0x[0-9a-f]+) "/gm)].map((m) => m[1]);
  const out = [];
  for (const id of ids) {
    const p = spawnSync('xprop', ['-display', display, '-id', id, '_NET_WM_NAME', '_NET_WM_STATE'],
      { encoding: 'utf8', env: xenv });
    const m = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m.exec(p.stdout || '');
    if (!m) continue;
    out.push({ title: m[1], maximized: /_NET_WM_STATE_MAXIMIZED_VERT/.test(p.stdout) &&
      /_NET_WM_STATE_MAXIMIZED_HORZ/.test(p.stdout) });
  }
  return out;
}
const windowTitles = (display) => windows(display).map((w) => w.title);
const maximizedTitles = (display) => windows(display).filter((w) => w.maximized).map((w) => w.title);

const env = (extra = {}) => ({ ORVEX_SHARED_SIGNIN: '0', ...extra });

test('main window: title by locale, the start address as typed, globals, boot language', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const regDir = fakeRegDir('1065');
  // Accepted as typed: a quote, a backslash, a line feed, Persian letters and a no-break space.
  const start = `${BUILTIN}&q="a\\b"&nl=x\ny&fa=سلام&nb=\u00a0`;
  // A variable already set keeps its value, even the empty one; the other becomes "1".
  const run = await runProgram({
    display: display.display, args: [start], lang: 'fa_IR.UTF-8',
    env: env({ PATH: `${regDir}:${process.env.PATH}`, WEBKIT_DISABLE_DMABUF_RENDERER: '' }),
  });
  const reports = await stub.waitForReports((r) => r.some((x) => x.frame === 'top') &&
    r.some((x) => x.frame === 'child'), { what: 'top and child frame reports' });
  const top = reports.find((x) => x.frame === 'top');
  assert.equal(top.panel, start);
  assert.equal(top.href, new URL(start).href);
  assert.equal(top.lang, 'fa');
  assert.equal(regLog(regDir), regCall('', '1'));
  assert.equal(top.desktop, true);
  assert.equal(top.scope, 'function');
  const child = reports.find((x) => x.frame === 'child');
  assert.deepEqual(child, { frame: 'child', desktop: true, installed: true, scope: 'function', panel: start });
  await waitFor(() => maximizedTitles(display.display).includes('کورلان'),
    { what: 'the maximized window titled in Persian' });
  screenshot(display.display, 'startup-main-window');
  await run.stop();
  await stub.stop();
  fs.rmSync(regDir, { recursive: true, force: true });
});

test('no argument opens the built-in panel address; a language outside the three gives none', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const regDir = fakeRegDir('1036');
  const run = await runProgram({
    display: display.display, env: env({ PATH: `${regDir}:${process.env.PATH}` }),
  });
  const [top] = await stub.waitForReports((r) => r.some((x) => x.frame === 'top'));
  assert.equal(top.panel, BUILTIN);
  assert.equal(top.href, BUILTIN);
  assert.equal(top.lang, '');
  assert.equal(regLog(regDir), regCall('1', '1'));
  await waitFor(() => maximizedTitles(display.display).includes('Quorilan'),
    { what: 'the maximized window titled in English' });
  await run.stop();
  await stub.stop();
  fs.rmSync(regDir, { recursive: true, force: true });
});

test('a rejected argument opens the built-in panel address; English title; no reg, no language', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const run = await runProgram({
    display: display.display, args: ['https://elsewhere.example/app/kvt'], env: env(),
  });
  const [top] = await stub.waitForReports((r) => r.some((x) => x.frame === 'top'));
  assert.equal(top.panel, BUILTIN);
  assert.equal(top.href, BUILTIN);
  assert.equal(top.lang, '');
  await waitFor(() => maximizedTitles(display.display).includes('Quorilan'),
    { what: 'the maximized window titled in English' });
  assert.equal(windowTitles(display.display).filter((t) => t === 'Quorilan').length, 1, 'one window');
  await run.stop();
  await stub.stop();
});

test('an accepted address with its scheme in capitals opens the panel, and gets the offline page', async () => {
  const display = await startDisplay();
  // No platform yet: the first load fails and the offline page shows.
  const start = 'HTTPS://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2&retry=1';
  const run = await runProgram({ display: display.display, args: [start], env: env() });
  await new Promise((r) => setTimeout(r, 3000));
  screenshot(display.display, 'startup-offline-page');
  // The platform comes back: the page's retry (every 10 s) loads the start address exactly.
  const stub = await startStub({ pages });
  const [top] = await stub.waitForReports((r) => r.some((x) => x.frame === 'top'),
    { timeoutMs: 30000, what: 'the retried panel load' });
  assert.equal(top.panel, start);
  assert.equal(top.href, 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2&retry=1');
  const requests = await stub.requests();
  assert.ok(requests.some((q) => q.path === '/app/kvt' && q.query === 'standalone=1&sv=1.0.0.2&retry=1'),
    JSON.stringify(requests));
  await run.stop();
  await stub.stop();
});
