// File: commands.test.mjs
// The updater from the panel page in the real program: refusals before a
// download, 5 MiB in 64 KiB base64 pieces with a progress event for each,
// the file on disk, the started installer and the program's exit with 0; the
// download folder under the user's own runtime folder, whatever another user
// left in the shared temporary folder.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, waitFor, stopAll } from '../harness/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';

after(stopAll);
afterEach(stopAll);

test('update: pieces, progress, file, installer start and exit 0', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-update-'));
  const marker = path.join(tmp, 'marker');
  const run = await runProgram({
    display: display.display, args: [`${BUILTIN}&scenario=update`],
    env: { ORVEX_SHARED_SIGNIN: '0', TMPDIR: tmp, OV_MARKER: marker },
  });
  const [r] = await stub.waitForReports((x) => x.some((y) => y.scenario === 'update'), { what: 'update report' });
  assert.deepEqual(r.early, [{ err: 'no download in progress' }, { err: 'no download in progress' }]);
  assert.deepEqual(r.refused, [
    { err: 'unsupported installer kind' },
    { err: 'invalid args `total` for command `orvex_update_begin`: invalid value: integer `-1`, expected u64' },
  ]);
  const file = path.join(tmp, 'orvex-update', 'OrvexUpdate.AppImage');
  assert.deepEqual(r.begin, { ok: file });

  // Each piece of 64 KiB base64 adds 48 KiB; one event per piece, in order.
  const piece = 48 * 1024;
  const counts = r.replies.map((x) => x.ok);
  assert.equal(counts.length, Math.ceil(r.total / piece));
  counts.forEach((c, i) => assert.equal(c, Math.min((i + 1) * piece, r.total)));
  assert.deepEqual(r.events, counts.map((c) => ({
    received: c, total: r.total, percent: Math.min(100, Math.round((c / r.total) * 100)),
  })));
  // The payload keeps its keys in the order received, total, percent.
  for (const e of r.events) assert.deepEqual(Object.keys(e), ['received', 'total', 'percent']);
  assert.equal(fs.statSync(path.join(tmp, 'orvex-update')).mode & 0o777, 0o700);

  const installed = await stub.waitForReports((x) => x.some((y) => y.scenario === 'installed'), { what: 'install' });
  assert.deepEqual(installed.find((y) => y.scenario === 'installed').install, { ok: file });
  const exit = await run.exited;
  assert.deepEqual(exit, { code: 0, signal: null });
  await waitFor(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'), { what: 'the installer ran' });
  assert.equal(fs.readFileSync(marker, 'utf8'), 'ran 0\n');
  const head = '#!/bin/sh\necho "ran $#" > "$OV_MARKER"\nexit 0\n#';
  assert.equal(fs.readFileSync(file, 'latin1'), head + 'x'.repeat(r.total - head.length - 1) + '\n');
  fs.rmSync(tmp, { recursive: true, force: true });
});

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
};

// The shared folder's name is fixed, so a test run beside this one (another
// build, another network namespace) waits while this one plants it.
async function holdSharedName(name) {
  const lock = `${name}.ov-test-lock`;
  const end = Date.now() + 240000;
  for (;;) {
    try {
      fs.writeFileSync(lock, `${process.pid}\n`, { flag: 'wx' });
      return () => fs.rmSync(lock, { force: true });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    let holder = NaN;
    try {
      holder = Number.parseInt(fs.readFileSync(lock, 'utf8'), 10);
    } catch {
      continue;  // just released
    }
    if (Number.isInteger(holder) && !alive(holder)) {
      fs.rmSync(lock, { force: true });
      continue;
    }
    if (Date.now() > end) throw new Error(`${lock} is still held by ${holder}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The download folder is the user's own: another user's "orvex-update" in
// the temporary folder that all users share does not stop an update.
test('update: another user\'s download folder in the shared temporary folder is left alone', async (t) => {
  const shared = path.join('/tmp', 'orvex-update');
  t.after(await holdSharedName(shared));
  fs.rmSync(shared, { recursive: true, force: true });
  fs.mkdirSync(shared, { mode: 0o700 });
  let planted = 'another user\'s folder';
  if (process.getuid() !== 0) {
    planted = 'a link';
  } else {
    try {
      fs.chownSync(shared, 65534, 65534);
    } catch (e) {
      if (e.code !== 'EINVAL' && e.code !== 'EPERM') throw e;
      planted = 'a link';
    }
  }
  if (planted === 'a link') {
    // Refused as the other user's folder would be, so it blocks the same way.
    t.diagnostic(`planted a link in place of another user's folder: ${process.getuid() !== 0
      ? 'only root can give a folder to another user' : 'root here cannot name user 65534'}`);
    fs.rmdirSync(shared);
    fs.symlinkSync(fs.mkdtempSync(path.join(os.tmpdir(), 'ov-elsewhere-')), shared);
  }
  const before = fs.lstatSync(shared);

  const display = await startDisplay();
  const stub = await startStub({ pages });
  const markers = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-marker-'));
  const marker = path.join(markers, 'marker');
  // No TMPDIR: the folder goes under the user's runtime folder.
  const run = await runProgram({
    display: display.display, args: [`${BUILTIN}&scenario=update`],
    env: { ORVEX_SHARED_SIGNIN: '0', OV_MARKER: marker },
  });
  const [r] = await stub.waitForReports((x) => x.some((y) => y.scenario === 'update'), { what: 'update report' });
  const folder = path.join(run.home, 'runtime', 'orvex-update');
  const file = path.join(folder, 'OrvexUpdate.AppImage');
  assert.deepEqual(r.begin, { ok: file }, planted);
  assert.equal(r.replies.at(-1).ok, r.total);
  assert.equal(fs.statSync(folder).mode & 0o777, 0o700);
  const installed = await stub.waitForReports((x) => x.some((y) => y.scenario === 'installed'), { what: 'install' });
  assert.deepEqual(installed.find((y) => y.scenario === 'installed').install, { ok: file });
  assert.deepEqual(await run.exited, { code: 0, signal: null });
  await waitFor(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'), { what: 'the installer ran' });
  assert.equal(fs.readFileSync(marker, 'utf8'), 'ran 0\n');

  // The shared folder is as its owner left it.
  const after = fs.lstatSync(shared);
  assert.deepEqual([after.ino, after.uid, after.mode], [before.ino, before.uid, before.mode]);
  if (after.isDirectory()) assert.deepEqual(fs.readdirSync(shared), []);
  else assert.deepEqual(fs.readdirSync(fs.realpathSync(shared)), []);
  if (after.isSymbolicLink()) fs.rmSync(fs.realpathSync(shared), { recursive: true, force: true });
  fs.rmSync(shared, { recursive: true, force: true });
  fs.rmSync(markers, { recursive: true, force: true });
});

test('bodies WebKit cannot hand over get an error reply, and the program answers on', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const run = await runProgram({
    display: display.display, args: [`${BUILTIN}&scenario=bodies`], env: { ORVEX_SHARED_SIGNIN: '0' },
  });
  const [r] = await stub.waitForReports((x) => x.some((y) => y.scenario === 'bodies'), {
    what: 'bodies report', timeoutMs: 60000,
  });
  const unread = { status: 400, text: JSON.stringify("the command's body could not be read") };
  assert.deepEqual(r.direct, { blob: unread, typedBlob: unread, fileForm: unread, string: unread });
  assert.deepEqual(r.fromWorker, unread);
  assert.deepEqual(r.afterForm, { ok: null });
  assert.deepEqual(r.patched, { ok: null });
  assert.deepEqual(r.bytes, { ok: null });
  assert.deepEqual(r.tooLarge, { err: "the command's body is larger than 64 MiB" });
  assert.deepEqual(r.last, { ok: null });
  await run.stop();
});
