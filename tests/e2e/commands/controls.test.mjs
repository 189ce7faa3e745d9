// File: controls.test.mjs
// The main window's own commands in the real program: the bridge without a
// speech client, "orvex_window_ctl" read back through the window getters,
// a window that closes itself, and the updater's refusals, with the test
// changing the download folder between the page's steps.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, stopAll, whyNoOtherOwner } from '../harness/harness.mjs';
import { fakeSpeechTools } from './fake_tools.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';

after(stopAll);

test('no speech client, window commands and updater refusals', async (t) => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const tools = fakeSpeechTools({ withSpdSay: false });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-controls-'));
  const run = await runProgram({
    display: display.display, args: [`${BUILTIN}&scenario=controls`],
    env: { ORVEX_SHARED_SIGNIN: '0', TMPDIR: tmp, ...tools.env },
  });
  const step = async (name) => (await stub.waitForReports((x) => x.some((y) => y.step === name), { what: name }))
    .find((y) => y.step === name).up;
  const go = (name) => stub.config({ [`GET /__go/${name}`]: { status: 200, body: 'go' } });

  // One probe, answered false, and no pong.
  const bridge = (await stub.waitForReports((x) => x.some((y) => y.step === 'bridge'), { what: 'bridge' }))
    .find((y) => y.step === 'bridge');
  assert.deepEqual(bridge.calls, ['tts_available']);
  assert.equal(bridge.direct, false);
  assert.deepEqual(bridge.pongs, []);
  assert.deepEqual(tools.calls(), [['which', 'spd-say']]);

  // Window commands.
  const { win } = (await stub.waitForReports((x) => x.some((y) => y.step === 'window'), { what: 'window' }))
    .find((y) => y.step === 'window');
  for (const k of Object.keys(win).filter((k) => k.endsWith('Reply'))) assert.deepEqual(win[k], { ok: null }, k);
  for (const k of ['start', 'fullscreen', 'sizeDefault', 'maximized', 'sizeSmall', 'sizeBig', 'sizeGiven', 'frameless',
    'framed']) {
    assert.equal(win[k].timeout, undefined, `${k}: ${JSON.stringify(win[k])}`);
  }
  // "size" leaves fullscreen and maximized, clamps, and centres on the
  // 1920x1080 screen (the client area; the frame adds its own margin).
  for (const k of ['sizeDefault', 'sizeSmall', 'sizeGiven']) {
    const s = win[k];
    const slackX = (s.outer.width - s.size.width) / 2 + 2;
    const slackY = (s.outer.height - s.size.height) / 2 + 2;
    assert.ok(Math.abs(s.position.x + s.outer.width / 2 - 960) <= slackX, `${k} centred across: ${JSON.stringify(s)}`);
    assert.ok(Math.abs(s.position.y + s.outer.height / 2 - 540) <= slackY, `${k} centred down: ${JSON.stringify(s)}`);
  }
  assert.deepEqual(win.unknown, [
    { err: 'orvex_window_ctl: unknown op' }, { err: 'orvex_window_ctl: unknown op' }, { err: 'orvex_window_ctl: unknown op' },
    { err: 'invalid args `op` for command `orvex_window_ctl`: command orvex_window_ctl missing required key op' },
  ]);
  assert.deepEqual(win.openCloser, { ok: null });
  assert.deepEqual(win.closed, ['main']);
  assert.ok((await stub.requests()).some((r) => r.path === '/closer.html'));

  // Updater refusals.
  const folder = path.join(tmp, 'orvex-update');
  let up = await step('u1');
  assert.deepEqual(up.zip, { err: 'unsupported installer kind' });
  assert.deepEqual(up.noName, {
    err: 'invalid args `filename` for command `orvex_update_begin`: command orvex_update_begin missing required key filename',
  });
  assert.deepEqual(fs.readdirSync(tmp), []);
  await go('u2');
  up = await step('u2');
  assert.deepEqual(up.beginA, { ok: path.join(folder, 'a.appimage') });
  assert.deepEqual(up.chunkA, { ok: 3 });
  assert.deepEqual(up.mismatch, { err: 'size mismatch' });
  assert.deepEqual(up.chunkB, { ok: 3 });
  assert.equal(fs.readFileSync(path.join(folder, 'b.appimage'), 'latin1'), 'ABC');
  fs.rmSync(path.join(folder, 'b.appimage'));
  await go('u3');
  up = await step('u3');
  assert.deepEqual(up.incomplete, { err: 'incomplete download' });

  // A planted folder: a symbolic link, one writable by others, one of another user.
  const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-elsewhere-'));
  fs.rmSync(folder, { recursive: true });
  fs.symlinkSync(elsewhere, folder);
  await go('u4');
  up = await step('u4');
  assert.deepEqual(up.symlink, { err: 'orvex-update: Too many levels of symbolic links' });
  fs.rmSync(folder);
  fs.mkdirSync(folder);
  fs.chmodSync(folder, 0o777);
  await go('u5');
  up = await step('u5');
  assert.deepEqual(up.writable, { err: 'orvex-update: is writable by other users' });
  fs.chmodSync(folder, 0o700);
  const root = !whyNoOtherOwner();
  if (root) fs.chownSync(folder, 65534, 65534);
  else t.diagnostic(`skipped "a folder of another user": ${whyNoOtherOwner()}`);
  await go('u6');
  up = await step('u6');
  if (root) {
    assert.deepEqual(up.foreign, { err: 'orvex-update: not owned by the current user' });
    fs.chownSync(folder, 0, 0);
  }
  // A planted file link is not followed.
  const target = path.join(elsewhere, 'target');
  fs.writeFileSync(target, 'keep');
  fs.rmSync(path.join(folder, 'c.appimage'), { force: true });
  fs.symlinkSync(target, path.join(folder, 'd.appimage'));
  await go('u7');
  up = await step('u7');
  assert.deepEqual(up.fileLink, { err: 'Too many levels of symbolic links' });
  assert.equal(fs.readFileSync(target, 'utf8'), 'keep');
  assert.deepEqual(fs.readdirSync(elsewhere), ['target']);

  await run.stop();
  tools.remove();
  fs.rmSync(tmp, { recursive: true, force: true });
  fs.rmSync(elsewhere, { recursive: true, force: true });
});
