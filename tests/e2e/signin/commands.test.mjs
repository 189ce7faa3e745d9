// File: commands.test.mjs
// The sign-in commands from the panel page in "main", all in one run of the
// real program: state, mint and share with every failure text and the record
// unchanged after each failure, forget with and without a record, and
// forget_here clearing the webview and opening the built-in panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startStub, stopAll } from '../harness/harness.mjs';
import {
  BUILTIN, pages, secret, ok, status, keyringSession, plantRecord, storedRecord, signinLines,
  openPanel, nextLoad, finish, step, fire, holdLock, assertNoSecretLeaked, ELSEWHERE,
} from './common.mjs';

let display;
let stub;
before(async () => {
  display = (await startDisplay()).display;
  stub = await startStub({ pages });
});
after(stopAll);

const call = (cmd, args = {}) => ({ cmd, args });
const session = (user, refreshToken) => ok({ user: { id: user }, token: secret('at'), refreshToken });

test('state, mint, share, forget and forget_here from the panel page', async () => {
  const s = await keyringSession();
  await stub.reset();
  // Started on a panel address of its own: forget_here still goes to the built-in one.
  const start = `${BUILTIN}&from=cli`;
  const { run, page } = await openPanel(stub, s, { display, args: [start] });
  assert.equal(page.href, start);

  let r = await step(stub, page, {
    calls: [call('orvex_signin_state'), call('orvex_signin_mint', { access: ' \t ' }),
      call('orvex_signin_share', { ticket: '\u3000 ' }), call('orvex_signin_mint'),
      call('orvex_signin_mint', { access: 7 })],
  });
  assert.deepEqual(r.results.slice(0, 3), [{ ok: { signed_in: false } }, { err: 'bad-token' }, { err: 'bad-ticket' }]);
  for (const bad of r.results.slice(3)) assert.match(bad.err, /invalid args `access` for command `orvex_signin_mint`/);

  // Mint: the access token goes out exactly as the page sent it, blanks kept.
  const at = secret('at');
  const ticket = secret('tk');
  const minted = secret('rt');
  await stub.config({ 'POST /api/sso/ticket': ok({ ticket }), 'POST /api/sso/client-session': session('user-m', minted) });
  r = await step(stub, page, { calls: [call('orvex_signin_mint', { access: ` ${at}  ` }), call('orvex_signin_state')] });
  assert.deepEqual(r.results, [{ ok: true }, { ok: { signed_in: true } }]);
  const sent = (await stub.requests()).filter((x) => x.path.startsWith('/api/'));
  assert.deepEqual(sent.map((x) => x.path), ['/api/sso/ticket', '/api/sso/client-session']);
  assert.ok(sent[0].raw_head.includes(`\r\nAuthorization: Bearer  ${at}  \r\n`), sent[0].raw_head);
  assert.deepEqual(JSON.parse(sent[1].body), { ticket });
  const record = `user-m ${minted}`;
  assert.equal(await storedRecord(s), record);

  // Every failure of mint and share leaves the stored record as it was.
  const failures = [
    { cmd: 'orvex_signin_mint', routes: { 'POST /api/sso/ticket': status(401) }, err: 'refused' },
    { cmd: 'orvex_signin_mint', routes: { 'POST /api/sso/ticket': status(503) }, err: 'unavailable' },
    { cmd: 'orvex_signin_mint', routes: { 'POST /api/sso/ticket': ok({ nope: secret('tk') }) }, err: 'bad-reply' },
    { cmd: 'orvex_signin_mint',
      routes: { 'POST /api/sso/ticket': ok({ ticket: secret('tk') }), 'POST /api/sso/client-session': session('bad id!', secret('rt')) },
      err: 'no-vault' },
    { cmd: 'orvex_signin_mint', routes: { 'POST /api/sso/client-session': session('user-x', 'short') }, err: 'no-vault' },
    { cmd: 'orvex_signin_share', routes: { 'POST /api/sso/client-session': status(403) }, err: 'refused' },
    { cmd: 'orvex_signin_share', routes: { 'POST /api/sso/client-session': status(503) }, err: 'unavailable' },
    { cmd: 'orvex_signin_share',
      routes: { 'POST /api/sso/client-session': ok({ token: secret('at'), refreshToken: secret('rt') }) }, err: 'bad-reply' },
    { cmd: 'orvex_signin_share', routes: { 'POST /api/sso/client-session': session('user/x', secret('rt')) }, err: 'no-vault' },
  ];
  for (const f of failures) {
    await stub.config(f.routes);
    const args = f.cmd === 'orvex_signin_mint' ? { access: secret('at') } : { ticket: secret('tk') };
    r = await step(stub, page, { calls: [call(f.cmd, args)] });
    assert.deepEqual(r.results, [{ err: f.err }], `${f.cmd} ${f.err}`);
    assert.equal(await storedRecord(s), record, `${f.cmd} ${f.err}`);
  }

  // Another application holds the device lock: mint, share and forget are busy.
  const lock = holdLock(s.signinDir);
  r = await step(stub, page, {
    parallel: true,
    calls: [call('orvex_signin_mint', { access: secret('at') }), call('orvex_signin_share', { ticket: secret('tk') }),
      call('orvex_signin_forget')],
  });
  lock.release();
  assert.deepEqual(r.results, [{ err: 'busy' }, { err: 'busy' }, { err: 'busy' }]);
  assert.equal(await storedRecord(s), record);

  // Share writes the record from the client session.
  const shared = secret('rt');
  const shareTicket = secret('tk');
  await stub.reset();
  await stub.config({ 'POST /api/sso/client-session': session('user-s', shared) });
  r = await step(stub, page, { calls: [call('orvex_signin_share', { ticket: shareTicket })] });
  assert.deepEqual(r.results, [{ ok: true }]);
  assert.equal(await storedRecord(s), `user-s ${shared}`);

  // Forget: true while a record exists (the platform is told), then false.
  // Each raises the stamp without marking it seen, so this program's own
  // watcher then sends the window back to the start address.
  let current = page;
  const forget = async (expected) => {
    const loads = (await stub.reports()).length;
    r = await step(stub, current, { calls: [call('orvex_signin_forget'), call('orvex_signin_state')] });
    assert.deepEqual(r.results, [{ ok: expected }, { ok: { signed_in: false } }]);
    current = await nextLoad(stub, loads, run);
    assert.equal(current.href, start);
  };
  await forget(true);
  await forget(false);
  const logout = (await stub.requests()).filter((x) => x.path === '/api/auth/logout');
  assert.deepEqual(logout.map((x) => JSON.parse(x.body)), [{ everywhere: true, refreshToken: shared }]);
  assert.equal(await storedRecord(s), 'none');

  // A cookie of the panel survives a reload; forget_here clears it and opens the built-in panel.
  const cookieSet = (await stub.reports()).length;
  await step(stub, current, { cookie: 'ovsid=here; Secure; Path=/', reload: true });
  const again = await nextLoad(stub, cookieSet, run);
  assert.equal(again.cookie, 'ovsid=here');
  await plantRecord(s, 'user-f', secret('rt'));
  const cleared = (await stub.reports()).length;
  await fire(stub, again, { calls: [call('orvex_signin_forget_here')] });
  const home = await nextLoad(stub, cleared, run);
  assert.equal(home.href, BUILTIN);
  assert.equal(home.cookie, '');
  assert.equal(await storedRecord(s), 'none');

  const lines = signinLines(await finish(run));
  const busy = lines.filter((l) => l.endsWith(': busy')).sort();
  assert.deepEqual(busy, ['adopt: busy', 'forget: busy', 'mint: busy']);
  assert.deepEqual(lines.filter((l) => !l.endsWith(': busy')), [
    'start: own sign-in (no-record)', 'mint: bad-token', 'adopt: bad-ticket',
    'mint: shared record written',
    ...failures.map((f) => `${f.cmd === 'orvex_signin_mint' ? 'mint' : 'adopt'}: ${f.err}`),
    'adopt: shared record written',
    'forget: record removed', ELSEWHERE, 'forget: no record', ELSEWHERE,
    'forget: record removed', 'forget: this app clears its cookies now',
  ]);
  await s.stop();
});

test('no log line or reply shows a planted token or ticket', () => {
  assertNoSecretLeaked();
});
