// File: locked_keyring.test.mjs
// A locked login keyring in the real program: nothing asks to unlock it, so
// no password prompt shows on the display the keyring's prompts go to; the
// store counts as unavailable at once, and only the windowed run says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { startDisplay, startStub, stopAll, waitFor } from '../harness/harness.mjs';
import {
  BUILTIN, pages, secret, ok, keyringSession, plantRecord, signinLines, runToEnd, openPanel, finish,
  step, assertNoSecretLeaked, signinRequests,
} from './common.mjs';

const LOGIN = '/org/freedesktop/secrets/collection/login';
const PROMPTER = 'org.gnome.keyring.SystemPrompter';
const STORE_CALL_LIMIT_MS = 5000;  // the store's own limit on one call

let display;
let stub;
before(async () => {
  display = (await startDisplay()).display;
  stub = await startStub({ pages });
});
after(stopAll);

// One D-Bus method call on the session's bus; gives gdbus's text of the answer.
function busCall(session, dest, objectPath, method, ...args) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath,
    '--method', method, ...args], {
    env: { PATH: process.env.PATH, ...session.env }, encoding: 'utf8', timeout: 10000,
  });
  assert.equal(r.status, 0, `${method}: ${r.stderr}`);
  return r.stdout.trim();
}

const secrets = (session, objectPath, method, ...args) =>
  busCall(session, 'org.freedesktop.secrets', objectPath, `org.freedesktop.Secret.${method}`, ...args);

// A keyring session holding a record, its login collection locked, whose
// password prompts would show on the test display.
async function lockedSession() {
  const session = await keyringSession();
  const rt = secret('rt');
  await plantRecord(session, 'user-k', rt);
  busCall(session, 'org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.UpdateActivationEnvironment', `{'DISPLAY': '${display}', 'NO_AT_BRIDGE': '1'}`);
  secrets(session, '/org/freedesktop/secrets', 'Service.Lock', `['${LOGIN}']`);
  assert.equal(busCall(session, 'org.freedesktop.secrets', LOGIN, 'org.freedesktop.DBus.Properties.Get',
    'org.freedesktop.Secret.Collection', 'Locked'), '(<true>,)');
  return session;
}

// The record's item, still there and still locked: no unlocked item, one locked.
function assertRecordStillLocked(session, what) {
  const found = secrets(session, '/org/freedesktop/secrets', 'Service.SearchItems',
    "{'service': 'ir.orvex.desktop.signin', 'username': 'shared'}");
  assert.match(found, /^\((@ao )?\[\], \[objectpath '[^']+'\]\)$/, what);
}

// The keyring's password prompts on the display.
function promptWindows() {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--class', 'gcr-prompter'], {
    env: { PATH: process.env.PATH, DISPLAY: display }, encoding: 'utf8', timeout: 5000,
  });
  return r.stdout.split('\n').filter(Boolean);
}

// True once the keyring has started its prompter: it was asked to unlock.
const prompterStarted = (session) =>
  busCall(session, 'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', PROMPTER)
    === '(true,)';

function assertNoPrompt(session, what) {
  assert.deepEqual(promptWindows(), [], `${what}: a prompt window shows`);
  assert.equal(prompterStarted(session), false, `${what}: the keyring was asked to unlock`);
}

test('a locked keyring: the command-line modes answer at once with their one line, and nothing is unlocked', async () => {
  const session = await lockedSession();
  await stub.reset();
  const cases = [
    { args: ['--orvex-signin-state'], want: { code: 0, stdout: 'shared sign-in: signed out\n', stderr: '' } },
    { args: ['--orvex-signout'], want: { code: 2, stdout: '', stderr: 'shared sign-in: sign-out failed (no-vault)\n' } },
  ];
  for (const c of cases) {
    const what = c.args.join(' ');
    const start = Date.now();
    assert.deepEqual(await runToEnd(session, { args: c.args }), c.want, what);
    // Not waited out: an unlock nobody answers would end only at the limit.
    const ms = Date.now() - start;
    assert.ok(ms < STORE_CALL_LIMIT_MS - 1000, `${what} took ${ms} ms`);
    assertNoPrompt(session, what);
  }

  assert.deepEqual(await signinRequests(stub), []);
  assertRecordStillLocked(session, 'after the modes');
  await session.stop();
});

test('a locked keyring: the window opens signed out with one line saying so, and the page\'s calls prompt for nothing', async () => {
  const session = await lockedSession();
  await stub.reset();
  await stub.config({ 'POST /api/sso/client-session': ok({ user: { id: 'user-s' }, token: secret('at'), refreshToken: secret('rt') }) });
  const { run, page } = await openPanel(stub, session, { display });
  assert.equal(page.href, BUILTIN);
  const r = await step(stub, page, {
    calls: [{ cmd: 'orvex_signin_state', args: {} }, { cmd: 'orvex_signin_share', args: { ticket: secret('tk') } }],
  });
  assert.deepEqual(r.results, [{ ok: { signed_in: false } }, { err: 'no-vault' }]);
  assertNoPrompt(session, 'windowed run');
  const stderr = await finish(run);
  assert.deepEqual(signinLines(stderr),
    ['the keyring is locked', 'start: own sign-in (no-vault)', 'adopt: no-vault'], stderr);
  assert.deepEqual((await signinRequests(stub)).map((x) => x.path), ['/api/sso/client-session']);
  assertRecordStillLocked(session, 'after the windowed run');

  // The check above sees a prompt when one is asked for.
  const asker = spawn('secret-tool', ['search', '--unlock', 'service', 'ir.orvex.desktop.signin'], {
    env: { PATH: process.env.PATH, ...session.env }, stdio: 'ignore',
  });
  try {
    await waitFor(() => promptWindows().length === 1, { timeoutMs: 15000, what: 'the prompt of an unlock asked for' });
  } finally {
    asker.kill('SIGKILL');
  }
  await session.stop();
});

test('no log line or reply shows a planted token or ticket', () => {
  assertNoSecretLeaked();
});
