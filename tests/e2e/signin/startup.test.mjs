// File: startup.test.mjs
// The start-up hand-off in the real program: a stored record becomes a
// one-time session hand-off, each fallback logs its reason and opens the
// start address, and the switch turned off leaves the shared sign-in alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDisplay, startStub, stopAll, whyNoOtherOwner } from '../harness/harness.mjs';
import {
  BUILTIN, pages, secret, ok, status, keyringSession, plantRecord, storedRecord, signinLines,
  openPanel, finish, step, fire, holdLock, writeStamp, focusElsewhere, focusMain, sleep,
  assertNoSecretLeaked, signinRequests, ENDLESS_STAMPS, plantEndlessStamp, peakMemoryMiB, FOREIGN_DIRS,
  plantForeignDir, refusedLine,
} from './common.mjs';

let display;
let stub;
before(async () => {
  display = (await startDisplay()).display;
  stub = await startStub({ pages });
});
after(stopAll);

test('a stored record becomes a ticket hand-off; the record is rotated', async () => {
  const session = await keyringSession();
  const [rt, at, rotated, ticket] = [secret('rt'), secret('at'), secret('rt'), secret('tk')];
  await plantRecord(session, 'user-7', rt);
  await stub.reset();
  await stub.config({
    'POST /api/auth/refresh': ok({ token: at, refreshToken: rotated }),
    'POST /api/sso/ticket': ok({ ticket }),
    'GET /api/sso/session': { redirect: BUILTIN },
  });
  const { run, page } = await openPanel(stub, session, { display });
  const stderr = await finish(run);
  assert.deepEqual(signinLines(stderr), ['start: shared session \u2192 ticket hand-off']);

  const seen = await signinRequests(stub);
  assert.deepEqual(seen.map((r) => `${r.method} ${r.path}`),
    ['POST /api/auth/refresh', 'POST /api/sso/ticket', 'GET /api/sso/session']);
  assert.deepEqual(JSON.parse(seen[0].body), { refreshToken: rt });
  assert.equal(seen[1].headers.authorization, `Bearer ${at}`);
  // The window's first load is the hand-off, with the start address as next path.
  const first = (await stub.requests()).find((r) => r.method === 'GET');
  assert.equal(first.path, '/api/sso/session');
  const query = new URLSearchParams(first.query);
  assert.equal(query.get('ticket'), ticket);
  assert.equal(query.get('next'), '/app/kvt?standalone=1&sv=1.0.0.2');
  assert.equal(page.href, BUILTIN);
  assert.equal(page.panel, BUILTIN);

  assert.equal(await storedRecord(session), `user-7 ${rotated}`);
  assert.ok(!fs.existsSync(path.join(session.signinDir, 'device.lock')));
  await session.stop();
});

test('each fallback logs its reason, opens the start address and leaves the record as it must', async () => {
  const cases = [
    { name: 'no record', reason: 'no-record', plant: false, routes: {}, calls: [], after: 'none' },
    { name: 'refresh refused', reason: 'refused', routes: { 'POST /api/auth/refresh': status(401) },
      calls: ['/api/auth/refresh'], after: 'none' },
    { name: 'refresh 503', reason: 'offline', routes: { 'POST /api/auth/refresh': status(503) },
      calls: ['/api/auth/refresh'], after: 'kept' },
    { name: 'platform not scripted', reason: 'offline', routes: {}, calls: ['/api/auth/refresh'], after: 'kept' },
    { name: 'ticket refused', reason: 'refused', rotate: true, routes: { 'POST /api/sso/ticket': status(403) },
      calls: ['/api/auth/refresh', '/api/sso/ticket'], after: 'none' },
    { name: 'lock held elsewhere for 4 s', reason: 'busy', lock: true, routes: {}, calls: [], after: 'kept' },
    { name: 'no Secret Service', reason: 'no-vault', plant: false, bus: false, routes: {}, calls: [] },
  ];
  for (const c of cases) {
    const session = await keyringSession();
    const rt = secret('rt');
    if (c.plant !== false) await plantRecord(session, 'user-8', rt);
    await stub.reset();
    const routes = { ...c.routes };
    if (c.rotate) {
      routes['POST /api/auth/refresh'] = ok({ token: secret('at'), refreshToken: secret('rt') });
    }
    await stub.config(routes);
    const lock = c.lock ? holdLock(session.signinDir) : null;
    const held = lock ? sleep(4000).then(() => lock.release()) : null;
    const { run, page } = await openPanel(stub, session, { display, bus: c.bus !== false });
    await held;
    const stderr = await finish(run);
    const what = `${c.name}:\n${stderr}`;
    assert.deepEqual(signinLines(stderr), [`start: own sign-in (${c.reason})`], what);
    assert.equal(page.href, BUILTIN, what);
    assert.equal(page.panel, BUILTIN, what);
    assert.deepEqual((await signinRequests(stub)).map((r) => r.path), c.calls, what);
    if (c.after) assert.equal(await storedRecord(session), c.after === 'kept' ? `user-8 ${rt}` : 'none', what);
    if (!c.lock) assert.ok(!fs.existsSync(path.join(session.signinDir, 'device.lock')), what);
    await session.stop();
  }
});

test('switch off: only "start: off", no lock file, no watcher, no focus check; commands answer false', async () => {
  const session = await keyringSession();
  const rt = secret('rt');
  await plantRecord(session, 'user-9', rt);
  await stub.reset();
  const { run, page } = await openPanel(stub, session, { display, env: { ORVEX_SHARED_SIGNIN: ' 0\n' } });
  assert.equal(page.href, BUILTIN);
  assert.ok(!fs.existsSync(session.signinDir), 'nothing made in the sign-in directory');

  // A sign-out elsewhere is never noticed: neither by ticks nor on focus.
  const other = await focusElsewhere(display);
  writeStamp(session.signinDir, Date.now() + 60000);
  focusMain(display);
  await sleep(3500);
  other.stop();

  const r = await step(stub, page, {
    cookie: 'ovsid=off; Secure; Path=/',
    calls: [
      { cmd: 'orvex_signin_state', args: {} },
      { cmd: 'orvex_signin_mint', args: { access: '' } },
      { cmd: 'orvex_signin_share', args: { ticket: secret('tk') } },
      { cmd: 'orvex_signin_forget', args: {} },
    ],
  });
  assert.deepEqual(r.results, [{ ok: { signed_in: false } }, { ok: false }, { ok: false }, { ok: false }]);
  assert.equal(r.cookie, 'ovsid=off');
  assert.equal(await storedRecord(session), `user-9 ${rt}`);

  // forget_here still clears this webview and reloads the built-in panel.
  const before = (await stub.reports()).length;
  await fire(stub, page, { calls: [{ cmd: 'orvex_signin_forget_here', args: {} }] });
  const reports = await stub.waitForReports((x) => x.slice(before).some((y) => y.loaded), { what: 'the reload' });
  const reloaded = reports.slice(before).find((y) => y.loaded);
  assert.equal(reloaded.href, BUILTIN);
  assert.equal(reloaded.cookie, '');

  const stderr = await finish(run);
  assert.deepEqual(signinLines(stderr), ['start: off', 'forget: this app clears its cookies now']);
  assert.deepEqual(await signinRequests(stub), []);
  assert.equal(await storedRecord(session), `user-9 ${rt}`);
  await session.stop();
});

test('an endless stamp reads as 0 at start-up, in the watcher and in the focus check, in bounded memory', async () => {
  for (const kind of ENDLESS_STAMPS) {
    const session = await keyringSession();
    plantEndlessStamp(session.signinDir, kind);
    await stub.reset();
    const { run, page } = await openPanel(stub, session, { display });
    const other = await focusElsewhere(display);
    focusMain(display);
    await sleep(3200);  // two watcher ticks
    other.stop();
    // Reading the 1 GiB stamp once would take more than this on its own.
    const peak = peakMemoryMiB(run.pid);
    const stderr = await finish(run);
    const what = `${kind.name}:\n${stderr}`;
    assert.ok(peak < 768, `${kind.name}: a peak of ${peak} MiB`);
    assert.equal(page.href, BUILTIN, what);
    assert.deepEqual(signinLines(stderr), ['start: own sign-in (no-record)'], what);
    await session.stop();
  }
});

test('a sign-in directory that another user could control is left alone: busy, stamp 0, one line why', async (t) => {
  for (const kind of FOREIGN_DIRS) {
    if (kind.root && whyNoOtherOwner()) {
      t.diagnostic(`skipped "${kind.name}": ${whyNoOtherOwner()}`);
      continue;
    }
    const session = await keyringSession();
    const rt = secret('rt');
    await plantRecord(session, 'user-6', rt);
    const seen = plantForeignDir(session.signinDir, kind);
    await stub.reset();
    const { run, page } = await openPanel(stub, session, { display });
    // The folder's owner raises the stamp at will: nobody reacts to it.
    const raised = `${Date.now() + 60000}\n`;
    fs.writeFileSync(path.join(fs.realpathSync(session.signinDir), 'signed-out-at'), raised);
    const before = seen();
    const other = await focusElsewhere(display);
    focusMain(display);
    await sleep(3200);  // two watcher ticks
    other.stop();
    const stderr = await finish(run);
    const what = `${kind.name}:\n${stderr}`;
    assert.deepEqual(signinLines(stderr), [refusedLine(session.signinDir, kind), 'start: own sign-in (busy)'], what);
    assert.equal(page.href, BUILTIN, what);
    assert.deepEqual(await signinRequests(stub), [], what);
    assert.equal(await storedRecord(session), `user-6 ${rt}`, what);
    assert.deepEqual(seen(), before, what);
    assert.equal(before.stamp, raised);
    await session.stop();
  }
});

test('no log line or reply shows a planted token or ticket', () => {
  assertNoSecretLeaked();
});
