// File: common.mjs
// What the sign-in end-to-end tests share: keyring sessions with their own
// sign-in directory, the record tool, the page driver, a lock held from
// outside, focus changes, and the check that no planted secret leaks into a
// log line or a reply.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runProgram, startSession, waitFor } from '../harness/harness.mjs';

export const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';
export const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const JSON_HEADERS = { 'content-type': 'application/json' };
// The log line of a sign-out noticed from elsewhere.
export const ELSEWHERE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

// Every captured stderr and every reply text, for the leak check.
const seenTexts = [];
// Every token, refresh token and ticket that the tests hand out.
const planted = new Set();

// A secret for the tests: long enough for the record rules, remembered for the leak check.
export function secret(kind) {
  const value = `${kind}-${Math.random().toString(36).slice(2)}${Date.now().toString(36)}x0`;
  planted.add(value);
  return value;
}

export const ok = (body) => ({ status: 200, body: JSON.stringify(body), headers: JSON_HEADERS });
export const status = (code, body = '{}') => ({ status: code, body, headers: JSON_HEADERS });

// A keyring session whose runs share one sign-in directory inside its home.
export async function keyringSession() {
  const session = await startSession({ keyring: true });
  session.signinDir = path.join(session.home, 'signin');
  session.signinEnv = { ORVEX_SIGNIN_DIR: session.signinDir };
  return session;
}

// Runs a program in the session to its end: {code, stdout, stderr}.
export async function runToEnd(session, { program, args = [], env = {} } = {}) {
  const run = await runProgram({ program, args, session, env: { ...session.signinEnv, ...env } });
  const { code } = await run.closed;
  seenTexts.push(run.stderr);
  return { code, stdout: run.stdout, stderr: run.stderr };
}

const tool = () => {
  const t = process.env.OV_RECORD_TOOL;
  if (!t) throw new Error('OV_RECORD_TOOL is not set (run through ctest)');
  return t;
};

export async function plantRecord(session, userId, refreshToken) {
  const r = await runToEnd(session, { program: tool(), args: ['put', userId, refreshToken] });
  assert.equal(r.code, 0, r.stderr);
}

// "<user id> <refresh token>" of the stored record, or "none".
export async function storedRecord(session) {
  const r = await runToEnd(session, { program: tool(), args: ['get'] });
  assert.equal(r.code, 0, r.stderr);
  return r.stdout.trim();
}

// The "[orvex-signin] " lines of a run's stderr, without the prefix.
export function signinLines(text) {
  return text.split('\n').filter((l) => l.startsWith('[orvex-signin] ')).map((l) => l.slice(15));
}

// The program with a display in the session; resolves once its page reported a load.
export async function openPanel(stub, session, { display, args = [], env = {}, bus = true } = {}) {
  const before = (await stub.reports()).length;
  const run = await runProgram({
    display, args, bus, session: bus ? session : undefined,
    env: { ...session.signinEnv, ...env },
  });
  const page = await nextLoad(stub, before, run);
  return { run, page };
}

// The first load report after the first `skip` reports.
export async function nextLoad(stub, skip, run) {
  try {
    const reports = await stub.waitForReports((r) => r.slice(skip).some((x) => x.loaded), {
      what: 'a page load', timeoutMs: 30000,
    });
    return reports.slice(skip).find((x) => x.loaded);
  } catch (e) {
    if (run) e.message += `\nstderr:\n${run.stderr}`;
    throw e;
  }
}

// Ends a run and keeps its stderr for the leak check.
export async function finish(run) {
  await run.stop();
  seenTexts.push(run.stderr);
  return run.stderr;
}

let lastStep = 0;
// Scripts one step for the page instance without waiting for it (for a step
// whose page goes away); gives the step's id.
export async function fire(stub, page, { calls = [], cookie, reload = false, parallel = false } = {}) {
  const id = ++lastStep;
  await stub.config({ 'GET /drive': ok({ instance: page.instance, id, calls, cookie, reload, parallel }) });
  return id;
}

// Runs one step in the page instance: {calls: [{cmd, args}], cookie, reload, parallel}.
// Gives its report ({results: [{ok} or {err}], cookie}) and remembers the reply texts.
export async function step(stub, page, spec = {}) {
  const id = await fire(stub, page, spec);
  const reports = await stub.waitForReports((r) => r.some((x) => x.instance === page.instance && x.step === id), {
    what: `step ${id}`,
  });
  const report = reports.find((x) => x.instance === page.instance && x.step === id);
  for (const r of report.results) seenTexts.push(JSON.stringify(r));
  return report;
}

// Holds "device.lock" in `dir` as another application would, touching it
// every second so that it never looks stale, until release().
export function holdLock(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'device.lock');
  fs.writeFileSync(file, '999999\n', { flag: 'wx' });
  const timer = setInterval(() => {
    const now = new Date();
    try { fs.utimesSync(file, now, now); } catch { /* released */ }
  }, 1000);
  return {
    file,
    release() {
      clearInterval(timer);
      fs.rmSync(file, { force: true });
    },
  };
}

export function writeStamp(dir, value) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'signed-out-at'), `${value}\n`);
}

// Stamp files without end or far too long, each planted in a fresh private
// sign-in directory: every reader must take them as 0 at once.
export const ENDLESS_STAMPS = [
  { name: 'a link to /dev/zero', plant: (file) => fs.symlinkSync('/dev/zero', file) },
  { name: 'a 1 GiB file', plant: (file) => { fs.writeFileSync(file, ''); fs.truncateSync(file, 2 ** 30); } },
  { name: 'a FIFO', plant: (file) => assert.equal(spawnSync('mkfifo', [file]).status, 0) },
];

export function plantEndlessStamp(dir, kind) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const file = path.join(dir, 'signed-out-at');
  kind.plant(file);
  return file;
}

// The peak resident memory of a running process, in MiB.
export function peakMemoryMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)[1]) / 1024;
}

// Sign-in directories that another local user could control, made at `dir`
// (`why` ends the log line that refuses them). Another owner needs root.
export const FOREIGN_DIRS = [
  { name: 'mode 0777', why: 'is writable by group or others',
    make: (dir) => { fs.mkdirSync(dir); fs.chmodSync(dir, 0o777); } },
  { name: 'owned by another user', why: 'is owned by another user', root: true,
    make: (dir) => { fs.mkdirSync(dir, { mode: 0o700 }); fs.chownSync(dir, 65534, 65534); } },
  { name: 'a link to a private folder', why: 'is a symbolic link',
    make: (dir) => { fs.mkdirSync(`${dir}-target`, { mode: 0o700 }); fs.symlinkSync(`${dir}-target`, dir); } },
];

// A foreign sign-in directory at `dir` holding the stamp 5000; gives a
// snapshot function of what its owner sees, to show it left untouched.
export function plantForeignDir(dir, kind) {
  for (const p of [dir, `${dir}-target`]) fs.rmSync(p, { recursive: true, force: true });
  kind.make(dir);
  const real = fs.realpathSync(dir);
  fs.writeFileSync(path.join(real, 'signed-out-at'), '5000\n');
  return () => {
    const st = fs.statSync(real);
    return {
      entries: fs.readdirSync(real).sort(), mode: st.mode & 0o7777, uid: st.uid,
      stamp: fs.readFileSync(path.join(real, 'signed-out-at'), 'utf8'),
    };
  };
}

export const refusedLine = (dir, kind) => `sign-in directory refused: ${dir} ${kind.why}`;

// Focus moves to a window of another program, so that the main window can
// gain it back with focusMain().
export async function focusElsewhere(display) {
  const other = spawn('xmessage', ['-display', display, '-name', 'ovfocus', 'elsewhere'], {
    stdio: 'ignore', detached: true,
  });
  const id = await waitFor(() => xdotool(display, ['search', '--classname', 'ovfocus']), {
    what: 'the other window', timeoutMs: 10000,
  });
  xdotool(display, ['windowactivate', '--sync', id]);
  return { stop: () => { try { process.kill(-other.pid, 'SIGKILL'); } catch { /* gone */ } } };
}

export function focusMain(display) {
  const id = xdotool(display, ['search', '--name', '^Quorilan$']);
  assert.ok(id, 'the main window is found');
  xdotool(display, ['windowactivate', id]);
}

function xdotool(display, args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim().split('\n')[0] : '';
}

// No captured log line or reply contains any planted secret.
export function assertNoSecretLeaked() {
  assert.ok(seenTexts.length > 0);
  for (const token of planted) {
    for (const text of seenTexts) {
      assert.ok(!text.includes(token), `a log line or reply shows the secret ${token}:\n${text}`);
    }
  }
}

// The requests to the platform's sign-in routes, in order.
export async function signinRequests(stub) {
  return (await stub.requests()).filter((r) => r.path.startsWith('/api/'));
}
