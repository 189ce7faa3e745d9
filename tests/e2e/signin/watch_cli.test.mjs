// File: watch_cli.test.mjs
// A sign-out made by another process while the program runs (the watcher
// and the focus check), and the two command-line modes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { sanitized, startDisplay, startStub, stopAll, waitFor, whyNoOtherOwner } from '../harness/harness.mjs';
import {
  BUILTIN, pages, secret, keyringSession, plantRecord, storedRecord, signinLines, runToEnd,
  openPanel, nextLoad, finish, step, holdLock, writeStamp, focusElsewhere, focusMain, sleep,
  assertNoSecretLeaked, signinRequests, ELSEWHERE, ENDLESS_STAMPS, plantEndlessStamp, FOREIGN_DIRS,
  plantForeignDir,
} from './common.mjs';

const count = (run) => signinLines(run.stderr).filter((l) => l === ELSEWHERE).length;

let display;
let stub;
before(async () => {
  display = (await startDisplay()).display;
  stub = await startStub({ pages });
});
after(stopAll);

test('a sign-out elsewhere clears the webview and shows the start address; focus-in checks at once', async () => {
  const s = await keyringSession();
  await stub.reset();
  writeStamp(s.signinDir, Date.now());  // a sign-out from before this run
  const start = `${BUILTIN}&from=cli`;
  const { run, page } = await openPanel(stub, s, { display, args: [start] });
  const r = await step(stub, page, { cookie: 'ovsid=w; Secure; Path=/' });
  assert.equal(r.cookie, 'ovsid=w');
  const other = await focusElsewhere(display);
  await sleep(3200);  // two watcher ticks
  assert.equal(count(run), 0, 'a stamp from before the start is taken as seen');

  const loads = (await stub.reports()).length;
  const out = await runToEnd(s, { args: ['--orvex-signout'] });
  assert.deepEqual(out, { code: 0, stdout: 'shared sign-in: signed out (no record)\n', stderr: '' });
  await waitFor(() => count(run) === 1, { timeoutMs: 2000, intervalMs: 20, what: 'the watcher' });
  // The watcher has just ticked, so it cannot tick again for 1.5 s: a
  // reaction before then comes from the focus check.
  const ticked = Date.now();
  writeStamp(s.signinDir, Date.now() + 1000);
  focusMain(display);
  await waitFor(() => count(run) === 2, { timeoutMs: 5000, intervalMs: 20, what: 'the focus check' });
  assert.ok(Date.now() - ticked < 1400, `the focus check reacted after ${Date.now() - ticked} ms`);
  other.stop();

  const shown = await nextLoad(stub, loads, run);
  assert.equal(shown.href, start);
  assert.equal(shown.cookie, '');
  await sleep(3200);
  const stderr = await finish(run);
  assert.deepEqual(signinLines(stderr), ['start: own sign-in (no-record)', ELSEWHERE, ELSEWHERE]);
  await s.stop();
});

test('command-line modes: lines, streams and exit codes', async () => {
  const s = await keyringSession();
  await stub.reset();
  const cli = (args, env) => runToEnd(s, { args, env });
  const out = (line) => ({ code: 0, stdout: `${line}\n`, stderr: '' });

  assert.deepEqual(await cli(['--orvex-signin-state']), out('shared sign-in: signed out'));
  const rt = secret('rt');
  await plantRecord(s, 'user-c', rt);
  const cases = [
    { args: ['--orvex-signin-state'], want: out('shared sign-in: signed in') },
    { args: ['--orvex-signout', 'x', '--orvex-signin-state'], want: out('shared sign-in: signed in') },
    { args: ['--orvex-signin-state', '--orvex-signout'], want: out('shared sign-in: signed in') },
    { args: [BUILTIN, '--orvex-signin-state'], want: out('shared sign-in: signed in') },
  ];
  for (const c of cases) assert.deepEqual(await cli(c.args), c.want, c.args.join(' '));
  assert.equal(await storedRecord(s), `user-c ${rt}`, 'the state mode wins: nothing signed out');
  assert.deepEqual(await signinRequests(stub), []);

  const lock = holdLock(s.signinDir);
  const busy = await cli(['--orvex-signout']);
  const state = await cli(['--orvex-signin-state']);  // does not wait for the lock
  lock.release();
  assert.deepEqual(busy, { code: 2, stdout: '', stderr: 'shared sign-in: sign-out failed (busy)\n' });
  assert.deepEqual(state, out('shared sign-in: signed in'));
  assert.equal(await storedRecord(s), `user-c ${rt}`);

  // The modes ignore the switch.
  assert.deepEqual(await cli([BUILTIN, '--orvex-signout'], { ORVEX_SHARED_SIGNIN: '0' }),
    out('shared sign-in: signed out (record removed)'));
  assert.deepEqual((await signinRequests(stub)).map((x) => [x.path, JSON.parse(x.body)]),
    [['/api/auth/logout', { everywhere: true, refreshToken: rt }]]);
  const stamp = Number(fs.readFileSync(path.join(s.signinDir, 'signed-out-at'), 'utf8'));
  assert.ok(stamp > 0);
  assert.deepEqual(await cli(['--orvex-signout']), out('shared sign-in: signed out (no record)'));
  assert.ok(Number(fs.readFileSync(path.join(s.signinDir, 'signed-out-at'), 'utf8')) > stamp);
  assert.deepEqual(await cli(['--orvex-signin-state']), out('shared sign-in: signed out'));

  // Near misses are no switch: the program starts normally at the built-in panel.
  const { run, page } = await openPanel(stub, s, {
    display, args: ['--ORVEX-SIGNIN-STATE', '--orvex-signout=1', '--orvex-signin-state '],
  });
  assert.equal(page.href, BUILTIN);
  assert.deepEqual(signinLines(await finish(run)), ['start: own sign-in (no-record)']);
  await s.stop();
});

test('command-line modes: an endless stamp reads as 0 in bounded memory', async (t) => {
  const s = await keyringSession();
  await stub.reset();
  // Far more data than both modes need, far less than reading the stamp
  // to its end would take.
  if (sanitized) t.diagnostic('no memory limit: the sanitizers\' shadow memory needs more than any limit allows');
  const limited = (args) => runToEnd(s, sanitized ? { args } : {
    program: 'prlimit', args: [`--data=${512 * 2 ** 20}`, process.env.OV_PROGRAM, ...args],
  });
  const out = (line) => ({ code: 0, stdout: `${line}\n`, stderr: '' });
  for (const kind of ENDLESS_STAMPS) {
    const file = plantEndlessStamp(s.signinDir, kind);
    assert.deepEqual(await limited(['--orvex-signin-state']), out('shared sign-in: signed out'), kind.name);
    assert.deepEqual(await limited(['--orvex-signout']), out('shared sign-in: signed out (no record)'), kind.name);
    // A real file becomes a fresh stamp; a link or a FIFO is never written.
    const st = fs.lstatSync(file);
    if (st.isFile()) {
      assert.ok(st.size < 32 && Number(fs.readFileSync(file, 'utf8')) > 0, kind.name);
    } else {
      assert.ok(st.isSymbolicLink() || st.isFIFO(), kind.name);
    }
  }
  await s.stop();
});

test('command-line modes leave a sign-in directory that another user could control alone', async (t) => {
  const s = await keyringSession();
  await stub.reset();
  const rt = secret('rt');
  await plantRecord(s, 'user-f', rt);
  for (const kind of FOREIGN_DIRS) {
    if (kind.root && whyNoOtherOwner()) {
      t.diagnostic(`skipped "${kind.name}": ${whyNoOtherOwner()}`);
      continue;
    }
    const seen = plantForeignDir(s.signinDir, kind);
    const before = seen();
    assert.deepEqual(await runToEnd(s, { args: ['--orvex-signout'] }), {
      code: 2, stdout: '',
      stderr: 'shared sign-in: sign-out failed (busy)\n',
    }, kind.name);
    assert.deepEqual(await runToEnd(s, { args: ['--orvex-signin-state'] }),
      { code: 0, stdout: 'shared sign-in: signed in\n', stderr: '' }, kind.name);
    assert.deepEqual(seen(), before, kind.name);
  }
  assert.equal(await storedRecord(s), `user-f ${rt}`);
  assert.deepEqual(await signinRequests(stub), []);
  await s.stop();
});

test('command-line modes refuse a linked sign-in directory however its path ends', async () => {
  const s = await keyringSession();
  await stub.reset();
  const rt = secret('rt');
  await plantRecord(s, 'user-l', rt);
  const link = FOREIGN_DIRS.find((k) => k.why === 'is a symbolic link');
  for (const ending of ['', '/', '/.', '//']) {
    const seen = plantForeignDir(s.signinDir, link);
    const before = seen();
    const env = { ORVEX_SIGNIN_DIR: s.signinDir + ending };
    assert.deepEqual(await runToEnd(s, { args: ['--orvex-signout'], env }), {
      code: 2, stdout: '', stderr: 'shared sign-in: sign-out failed (busy)\n',
    }, `ending "${ending}"`);
    assert.deepEqual(await runToEnd(s, { args: ['--orvex-signin-state'], env }),
      { code: 0, stdout: 'shared sign-in: signed in\n', stderr: '' }, `ending "${ending}"`);
    // Nothing written in the link's target.
    assert.deepEqual(seen(), before, `ending "${ending}"`);
  }
  assert.equal(await storedRecord(s), `user-l ${rt}`);
  assert.deepEqual(await signinRequests(stub), []);
  await s.stop();
});

test('no log line or reply shows a planted token or ticket', () => {
  assertNoSecretLeaked();
});
