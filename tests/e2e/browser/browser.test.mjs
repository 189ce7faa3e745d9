// File: browser.test.mjs
// What the program does as a browser's webview would, in the real program:
// window.open and a link with a target open popups outside the program's
// windows, which close from their page or by the user and hand another
// application's address to the desktop like any window; F5 reloads the
// panel, a key the page keeps stays with it, Ctrl+Plus / Ctrl+0 zoom, Ctrl+F
// finds and Ctrl+P prints.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, stopAll, waitFor } from '../harness/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';

after(stopAll);

function xdotool(display, args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : '';
}

const visible = (display, title) => xdotool(display, ['search', '--onlyvisible', '--name', `^${title}$`]);

function pressIn(display, title, keys) {
  const id = visible(display, title).split('\n')[0];
  assert.ok(id, `the window "${title}" is on the screen`);
  xdotool(display, ['windowactivate', '--sync', id]);
  xdotool(display, ['key', '--clearmodifiers', ...keys]);
}

test('popups outside the program, and the browser keys', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const run = await runProgram({ display: display.display, args: [BUILTIN], env: { ORVEX_SHARED_SIGNIN: '0' } });
  // The first report from `from` on that `pred` accepts.
  const seen = async (pred, what, from = 0) =>
    (await stub.waitForReports((x) => x.slice(from).some(pred), { what })).slice(from).find(pred);
  const reportCount = async () => (await stub.reports()).length;
  const panelLoads = async () => (await stub.requests()).filter((r) => r.path === '/app/kvt').length;

  const load = await seen((r) => r.step === 'load', 'the panel');
  assert.deepEqual([load.first, load.api], [true, 'object']);
  // The main window's call without the page API's token is heard (and refused for its body).
  assert.deepEqual((await seen((r) => r.step === 'main', 'main')).reply,
    { status: 400, text: '"the command\'s body could not be read"' });

  // window.open: a WindowProxy and a window of the requested size, whose calls the channel
  // refuses as from an unknown webview.
  assert.equal((await seen((r) => r.step === 'opened', 'opened')).proxy, true);
  const popup = await seen((r) => r.step === 'popup' && r.via === 'open', 'the popup');
  assert.ok(['absent', 'refused'].includes(popup.invoked), popup.invoked);
  assert.deepEqual(popup, {
    step: 'popup', via: 'open', opener: true, size: [520, 410], reply: { err: 'TypeError' }, invoked: popup.invoked,
  });
  await seen((r) => r.step === 'popup seen', 'the opener reading the popup');
  const id = await waitFor(() => visible(display.display, 'popup'), { what: 'the popup window' });
  assert.match(xdotool(display.display, ['getwindowgeometry', id]), /Geometry: 520x410/);
  assert.ok((await stub.requests()).some((r) => r.path === '/popup.html'));

  // window.close() from the popup closes it.
  await stub.config({ 'GET /__go/close': { status: 200, body: 'go' } });
  await seen((r) => r.step === 'popup closed', 'the popup closed');
  await waitFor(() => !visible(display.display, 'popup'), { what: 'the popup window to go' });

  // A link with a target opens one too (without an opener); the user closes it.
  await stub.config({ 'GET /__go/link': { status: 200, body: 'go' } });
  const linked = await seen((r) => r.step === 'popup' && r.via === 'link', 'the linked popup');
  assert.deepEqual([linked.opener, linked.reply], [false, { err: 'TypeError' }]);
  assert.ok(['absent', 'refused'].includes(linked.invoked), linked.invoked);
  await waitFor(() => visible(display.display, 'popup'), { what: 'the linked popup window' });
  // Another application's address is handed off there too (this desktop has no mail program).
  await stub.config({ 'GET /__go/mailto': { status: 200, body: 'go' } });
  await run.waitForOutput(/no application opens mailto: addresses/, { stream: 'stderr' });
  assert.ok(visible(display.display, 'popup'));
  pressIn(display.display, 'popup', ['alt+F4']);
  await waitFor(() => !visible(display.display, 'popup'), { what: 'the linked popup window to go' });

  // F5 loads the panel again, page scripts and all.
  pressIn(display.display, 'Quorilan', ['F5']);
  const again = await seen((r) => r.step === 'load' && !r.first, 'the reload');
  assert.equal(again.api, 'object');
  assert.equal(await panelLoads(), 2);

  // A key the page handles stays with the page; zoom changes the viewport's CSS width.
  pressIn(display.display, 'Quorilan', ['ctrl+r']);
  await seen((r) => r.step === 'kept ctrl+r', 'the page keeping ctrl+r');
  pressIn(display.display, 'Quorilan', ['ctrl+plus']);
  const zoomed = await seen((r) => r.step === 'width' && r.width < again.width, 'zoom in');
  assert.ok(Math.abs(zoomed.width - again.width / 1.1) <= 2, `${zoomed.width} is ${again.width} at 110 %`);
  const before = await reportCount();
  pressIn(display.display, 'Quorilan', ['ctrl+0']);
  await seen((r) => r.step === 'width' && r.width === again.width, 'zoom reset', before);
  assert.equal(await panelLoads(), 2);

  // Ctrl+F opens the find bar: what is typed is found and selected; Esc closes it.
  pressIn(display.display, 'Quorilan', ['ctrl+f']);
  xdotool(display.display, ['type', 'findme']);
  await seen((r) => r.step === 'selection' && r.text === 'findme', 'the match');
  xdotool(display.display, ['key', 'Escape']);
  // Ctrl+P opens the engine's print dialog.
  pressIn(display.display, 'Quorilan', ['ctrl+p']);
  await waitFor(() => visible(display.display, 'Print'), { what: 'the print dialog' });
  xdotool(display.display, ['key', 'Escape']);
  await waitFor(() => !visible(display.display, 'Print'), { what: 'the print dialog to go' });

  await run.stop();
});
