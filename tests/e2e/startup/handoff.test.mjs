// File: handoff.test.mjs
// Addresses the webview does not load, in the real program: a mailto:
// address from the panel is not loaded, the user is asked, and only on
// "Open" does the desktop's handler of the scheme get it (here a fake mail
// program registered for mailto in the run's own data folder); the panel
// stays and answers commands throughout. A navigation that becomes a
// download is a failed one with error 9.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';
import { mainWindow, copiedPageText, windowsNamed, sendKeys } from './screen.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'navigation_pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';
const ADDRESS = 'mailto:someone@example.com';
const UNKNOWN_OP = { err: 'orvex_window_ctl: unknown op' };

after(stopAll);
afterEach(stopAll);

// A data folder whose default mailto handler writes each address it is
// given, one a line, to `opened`.
function fakeMailHandler() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-mail-'));
  const apps = path.join(dir, 'data', 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const opened = path.join(dir, 'opened');
  const tool = path.join(dir, 'fake-mail');
  fs.writeFileSync(tool, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(apps, 'ov-fake-mail.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=${tool} %u\nMimeType=x-scheme-handler/mailto;\n`);
  fs.writeFileSync(path.join(apps, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/mailto=ov-fake-mail.desktop\n');
  return { dir, data: path.join(dir, 'data'), opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '') };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a mailto: address is asked about, opened only on "Open", and the panel stays', { timeout: 90000 }, async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const mail = fakeMailHandler();
  const start = `${BUILTIN}&do=mailto`;
  const run = await runProgram({ display: display.display, args: [start],
    env: { ORVEX_SHARED_SIGNIN: '0', XDG_DATA_HOME: mail.data } });
  const step = (name) => stub.waitForReports((r) => r.some((x) => x.step === name), { what: `step ${name}` })
    .then((r) => r.find((x) => x.step === name));
  const question = () => waitFor(() => windowsNamed(display.display, 'Open link')[0],
    { timeoutMs: 10000, what: `the question\nstderr:\n${run.stderr}` });
  await step('load');

  // Asked, then cancelled: nothing opens.
  await stub.config({ 'GET /__go/ask': { status: 200, body: '{}' } });
  const asked = await step('ask');
  assert.deepEqual(asked.reply, UNKNOWN_OP, 'the panel answers commands while it asks');
  assert.equal(asked.href, start);
  const first = await question();
  screenshot(display.display, 'startup-handoff-question');
  sendKeys(display.display, first, 'Escape');
  await waitFor(() => windowsNamed(display.display, 'Open link').length === 0, { what: 'the question gone' });
  await sleep(1000);
  assert.equal(mail.opened(), '');

  // Asked again and opened: the handler gets the address.
  await stub.config({ 'GET /__go/again': { status: 200, body: '{}' } });
  await step('again');
  sendKeys(display.display, await question(), 'alt+o');
  await waitFor(() => mail.opened() !== '', { timeoutMs: 10000, what: 'the fake mail program' });
  assert.equal(mail.opened(), `${ADDRESS}\n`);

  // A redirect of the panel host to the address: asked the same way.
  await stub.config({ 'GET /to-mail': { redirect: `${ADDRESS}?subject=hi` },
    'GET /__go/redirect': { status: 200, body: '{}' } });
  await step('redirect');
  sendKeys(display.display, await question(), 'alt+o');
  await waitFor(() => mail.opened().split('\n').length > 2, { timeoutMs: 10000, what: 'the second address' });
  assert.equal(mail.opened(), `${ADDRESS}\n${ADDRESS}?subject=hi\n`);

  // The same document still answers; it never left, and no offline page came.
  await stub.config({ 'GET /__go/after': { status: 200, body: '{}' } });
  const later = await step('after');
  assert.deepEqual(later.reply, UNKNOWN_OP);
  assert.equal(later.href, start);
  const reports = await stub.reports();
  assert.equal(reports.filter((r) => r.step === 'load').length, 1, JSON.stringify(reports));
  const panelLoads = (await stub.requests()).filter((q) => q.path === '/app/kvt');
  assert.equal(panelLoads.length, 1);
  await run.stop();
  await stub.stop();
  await display.stop();
  fs.rmSync(mail.dir, { recursive: true, force: true });
});

test('a navigation that becomes a download is a failed one: offline page with error 9', { timeout: 60000 }, async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const run = await runProgram({ display: display.display, args: [`${BUILTIN}&do=download`],
    env: { ORVEX_SHARED_SIGNIN: '0' } });
  await stub.waitForReports((r) => r.some((x) => x.step === 'load'));
  await stub.config({
    'GET /file.bin': { status: 200, body: 'bytes', headers: { 'content-type': 'application/octet-stream',
      'content-disposition': 'attachment; filename="file.bin"' } },
    'GET /__go/download': { status: 200, body: '{}' },
  });
  let text = '';
  await waitFor(() => {
    const win = mainWindow(display.display);
    text = win ? copiedPageText(display.display, win) : '';
    return /error -?\d+/.test(text);
  }, { timeoutMs: 20000, intervalMs: 300, what: 'the offline page' }).catch((e) => {
    e.message += `; copied: ${JSON.stringify(text)}\nstderr:\n${run.stderr}`;
    throw e;
  });
  assert.match(text, /error 9\s*$/);
  assert.ok((await stub.requests()).some((q) => q.path === '/file.bin'));
  await run.stop();
  await stub.stop();
  await display.stop();
});
