// File: harness.mjs
// The end-to-end harness: a virtual display, the loopback stub platform, the
// program under a private session bus and home, reports from test pages, and
// screenshots. Node 20 built-ins only. Everything started is killed on exit.
//
// Environment (set by ov_add_e2e_test in e2e.cmake): OV_PROGRAM, OV_CERT_DIR,
// OV_SOURCE_DIR, and optionally OV_ARTIFACTS (default tests/e2e/artifacts) and
// OV_SANITIZED (1: the programs are built with ASan + UBSan).
//
// API
//   startDisplay({windowManager = true} = {}) -> {display: ":N", windowManager, stop()}
//       Xvfb 1920x1080x24 without TCP, on a display number no other run can
//       take (held by X's lock file in /tmp, whatever network namespace the
//       other run is in), with openbox on it when installed (maximize and
//       focus need a window manager); windowManager says whether one runs.
//       Rejects with openbox's standard error when it ends twice.
//   startStub({port = 27443, pages} = {}) -> stub
//       tests/support/stub_server.mjs on 127.0.0.1 with the test certificate.
//       stub.port, stub.origin ("https://127.0.0.1:<port>"), stub.url(path),
//       await stub.config({"GET /x": {status, body, ...}}), await stub.reset(),
//       await stub.requests(), await stub.reports(),
//       await stub.waitForReports(pred, {timeoutMs = 30000, what}) -> reports
//         (pred(reports) true; a number n means "at least n reports"),
//       await stub.stop().
//   runProgram({program = OV_PROGRAM, args = [], env = {}, display, lang = "C.UTF-8",
//               session, bus = true}) -> run
//       The program under `dbus-run-session --`, with HOME, XDG_CONFIG_HOME,
//       XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700) in a fresh
//       temp folder, DISPLAY, LANG and LC_ALL = lang, PATH and the sanitizer
//       options (and G_SLICE) of the caller, then `env` on top.
//       session: run directly in that session's folders and bus instead (the
//       folders outlive the run). bus: false: no session bus at all
//       (DBUS_SESSION_BUS_ADDRESS names a socket nobody listens on).
//       run.pid (the program's own with a session), run.home, run.stdout,
//       run.stderr (text so far), run.exited (Promise of {code, signal}),
//       run.closed (the same once all output is read),
//       await run.waitForOutput(regex, {timeoutMs, stream}) ->
//       the match, await run.stop() (SIGTERM, then SIGKILL; returns exit info).
//   startSession({keyring = false} = {}) -> session
//       A session bus and HOME/XDG folders that several runs share, one after
//       another or at once. keyring: an unlocked gnome-keyring Secret Service
//       on that bus (started without DISPLAY, so it never prompts).
//       session.home, session.env (the folders and DBUS_SESSION_BUS_ADDRESS),
//       await session.stop() (ends the bus and removes the folders).
//   screenshot(display, name) -> path of a PNG of the whole screen, in
//       OV_ARTIFACTS (made when missing).
//   waitFor(fn, {timeoutMs, intervalMs, what}) -> the first truthy fn() value.
//   certDir(), sourceDir(): the folders from the environment.
//   sanitized: true when the programs run under ASan + UBSan (their shadow
//       memory takes terabytes of address space, so no memory limit fits).
//   whyNoOtherOwner() -> '' when a folder can be given to user 65534
//       ("nobody") here, else why not (not root, or the root of a user
//       namespace with no name for that user, where chown fails with EINVAL).
//   stopAll(): stops everything started here (also run on process exit).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

const started = new Set();  // {kill()} of everything still running

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (run through ctest)`);
  return value;
}

export const certDir = () => need('OV_CERT_DIR');
export const sourceDir = () => need('OV_SOURCE_DIR');
export const sanitized = process.env.OV_SANITIZED === '1';
const artifactsDir = () => process.env.OV_ARTIFACTS || path.join(sourceDir(), 'tests/e2e/artifacts');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(fn, { timeoutMs = 30000, intervalMs = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(intervalMs);
  }
}

// Group 1 of the first match of `regex` in what `stream` writes; rejects,
// with the child's standard error, when the child ends first.
function announced(child, handle, stream, regex, name) {
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (d) => {
      text += d;
      const m = regex.exec(text);
      if (m) resolve(m[1]);
    });
    handle.exited.then(() => reject(new Error(`${name} ended: ${stderr}`)));
  });
}

// Kills a process group started with `detached: true`.
function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

function track(child) {
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal }));
  });
  const entry = {
    async kill() {
      if (child.exitCode !== null || child.signalCode !== null) {
        killGroup(child, 'SIGKILL');  // leftovers of the group
        return exited;
      }
      killGroup(child, 'SIGTERM');
      const timer = setTimeout(() => killGroup(child, 'SIGKILL'), 3000);
      const info = await exited;
      clearTimeout(timer);
      killGroup(child, 'SIGKILL');
      return info;
    },
  };
  started.add(entry);
  return { exited, stop: async () => { const r = await entry.kill(); started.delete(entry); return r; } };
}

export async function stopAll() {
  const all = Array.from(started);
  started.clear();
  await Promise.all(all.map((e) => e.kill()));
}
// Every program run of this file, so that a failed file shows what each wrote.
const programRuns = [];
const STDERR_TAIL_CHARS = 6000;

process.on('exit', () => {
  for (const e of started) e.kill();
  // node --test sets the exit code of a file with a failed test.
  if (!process.exitCode) return;
  for (const run of programRuns) {
    const tail = run.stderr.slice(-STDERR_TAIL_CHARS);
    process.stderr.write(`--- standard error of the program run ${run.pid} (last ${tail.length} characters):\n${tail}\n`);
  }
});

let noOtherOwner = null;

export function whyNoOtherOwner() {
  if (noOtherOwner !== null) return noOtherOwner;
  if (process.getuid() !== 0) return (noOtherOwner = 'only root can give a folder to another user');
  const probe = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-owner-'));
  try {
    fs.chownSync(probe, 65534, 65534);
    noOtherOwner = '';
  } catch (e) {
    noOtherOwner = e.code === 'EINVAL' ? 'root here has no name for user 65534 (a user namespace)'
      : `root cannot give a folder to user 65534 here: ${e.message}`;
  } finally {
    fs.rmSync(probe, { recursive: true, force: true });
  }
  return noOtherOwner;
}

// ---------------------------------------------------------------------------
// Display

// X keeps its locks and sockets in /tmp. Runs in other network namespaces
// share these files but not the abstract sockets, so `Xvfb -displayfd` (which
// takes no lock and only tries to listen) would give each of them display 0,
// and a client falling back to the socket file would reach another run's
// server. The lock file is what every X server honours across namespaces.
const X_DIR = '/tmp';
const xLock = (n) => path.join(X_DIR, `.X${n}-lock`);
const xSocket = (n) => path.join(X_DIR, '.X11-unix', `X${n}`);

// Every X client call is bounded: a display that went away must not hang the test.
function xprop(display, args) {
  return spawnSync('xprop', ['-display', display, ...args], { encoding: 'utf8', timeout: 5000 });
}

function lockHolder(n) {
  try {
    return Number.parseInt(fs.readFileSync(xLock(n), 'latin1').trim(), 10);
  } catch {
    return NaN;
  }
}

// Xvfb on a display number of its own: one neither locked nor with a socket
// file, taken through X's own lock (a second server on it fails at once), away
// from the low numbers `-displayfd` servers take and xvfb-run's 99.
async function startXvfb() {
  const first = 100 + Math.floor(Math.random() * 800);
  const failures = [];
  for (let n = first; n < first + 20; n++) {
    if (fs.existsSync(xLock(n)) || fs.existsSync(xSocket(n))) continue;
    const child = spawn('Xvfb', [`:${n}`, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe'],
      detached: true,
    });
    const handle = track(child);
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => { stderr += d; });
    let gone = false;
    handle.exited.then(() => { gone = true; });
    const display = `:${n}`;
    const end = Date.now() + 15000;
    for (;;) {
      if (gone) break;
      // Answered, and by ours: the lock names it (a server of another run
      // could answer through the socket file while ours is failing).
      if (xprop(display, ['-root', '-len', '0', '_NET_SUPPORTING_WM_CHECK']).status === 0 && lockHolder(n) === child.pid) {
        return { display, stop: handle.stop };
      }
      if (Date.now() > end) {
        await handle.stop();
        throw new Error(`Xvfb on ${display} did not answer within 15 s: ${stderr}`);
      }
      await sleep(50);
    }
    await handle.stop();
    // Taken meanwhile by another run: the next number.
    failures.push(`${display}: ${stderr.trim().split('\n').filter((l) => /\S/.test(l)).slice(-3).join(' | ')}`);
    if (!/already active|socket|listen/i.test(stderr)) break;
  }
  throw new Error(`Xvfb could not start on a free display: ${failures.join('; ') || 'every number tried is taken'}`);
}

// openbox on `display`, ready once it has claimed the root window's
// supporting-WM property; rejects with its standard error when it ends first.
async function startOpenbox(display) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-wm-'));
  const env = { PATH: process.env.PATH, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home };
  const child = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const handle = track(child);
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr += d; });
  let exit = null;
  handle.exited.then((info) => { exit = info; });
  const stop = async () => {
    await handle.stop();
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    await waitFor(() => {
      if (exit) throw new Error(`openbox ended (${exit.signal || exit.code}): ${stderr.trim()}`);
      const r = xprop(display, ['-root', '_NET_SUPPORTING_WM_CHECK']);
      return r.status === 0 && /window id/.test(r.stdout);
    }, { timeoutMs: 15000, what: 'the window manager' });
  } catch (e) {
    await stop();
    if (!exit) e.message += `; openbox said: ${stderr.trim()}`;
    throw e;
  }
  return stop;
}

export async function startDisplay({ windowManager = true } = {}) {
  const xvfb = await startXvfb();
  const { display } = xvfb;
  const stops = [xvfb.stop];
  let wm = false;
  if (windowManager && spawnSync('sh', ['-c', 'command -v openbox']).status === 0) {
    let stop;
    try {
      stop = await startOpenbox(display);
    } catch (first) {
      // Once more, then the cause goes to the test.
      try {
        stop = await startOpenbox(display);
      } catch (second) {
        await xvfb.stop();
        throw new Error(`no window manager on ${display}: ${first.message}; again: ${second.message}`);
      }
    }
    stops.unshift(stop);
    wm = true;
  }
  return {
    display,
    windowManager: wm,
    async stop() {
      for (const s of stops) await s();
    },
  };
}

// ---------------------------------------------------------------------------
// Stub platform

let caPem = null;  // read once: the stub is polled many times a second

function request(port, method, route, body) {
  caPem ??= fs.readFileSync(path.join(certDir(), 'ca.pem'));
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: '127.0.0.1', port, method, path: route,
      ca: caPem,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(JSON.stringify(body));
    req.end();
  });
}

export async function startStub({ port = 27443, pages } = {}) {
  const args = [path.join(sourceDir(), 'tests/support/stub_server.mjs'), '--port', String(port),
    '--cert', path.join(certDir(), 'server.pem'), '--key', path.join(certDir(), 'server.key')];
  if (pages) args.push('--pages', pages);
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const handle = track(child);
  const actual = Number(await announced(child, handle, child.stdout, /READY (\d+)/, 'stub server'));
  const json = async (method, route, body) => {
    const r = await request(actual, method, route, body);
    if (r.status !== 200) throw new Error(`${method} ${route}: ${r.status} ${r.text}`);
    return r.text ? JSON.parse(r.text) : null;
  };
  const stub = {
    port: actual,
    origin: `https://127.0.0.1:${actual}`,
    url: (p) => `https://127.0.0.1:${actual}${p.startsWith('/') ? p : '/' + p}`,
    config: (routes) => json('POST', '/__stub/config', routes),
    reset: () => json('POST', '/__stub/reset', {}),
    requests: () => json('GET', '/__stub/requests'),
    reports: () => json('GET', '/__stub/reports'),
    async waitForReports(pred, { timeoutMs = 30000, what = 'reports' } = {}) {
      const test = typeof pred === 'number' ? (r) => r.length >= pred : pred;
      let last = [];
      try {
        return await waitFor(async () => {
          last = await stub.reports();
          return test(last) ? last : null;
        }, { timeoutMs, what });
      } catch (e) {
        e.message += `; reports so far: ${JSON.stringify(last)}`;
        throw e;
      }
    },
    stop: handle.stop,
  };
  return stub;
}

// ---------------------------------------------------------------------------
// The program

// A fresh temp HOME with its XDG folders.
function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-e2e-'));
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  fs.chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return { home, dirs };
}

// The daemon prints its variables; the password comes on stdin, never argv.
const SESSION_SCRIPT = `
if [ -n "$OV_KEYRING" ]; then
  eval "$(printf %s "$OV_KEYRING_PW" | gnome-keyring-daemon --unlock --components=secrets)" || exit 1
fi
unset OV_KEYRING_PW
printf 'BUS %s\n' "$DBUS_SESSION_BUS_ADDRESS"
exec sleep 86400`;

export async function startSession({ keyring = false } = {}) {
  const { home, dirs } = makeHome();
  const env = { PATH: process.env.PATH, ...dirs };
  if (keyring) Object.assign(env, { OV_KEYRING: '1', OV_KEYRING_PW: 'test-keyring-password' });
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', SESSION_SCRIPT], {
    env, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  const handle = track(child);
  const address = await announced(child, handle, child.stdout, /BUS (\S+)\n/, 'session bus');
  return {
    home,
    env: { ...dirs, DBUS_SESSION_BUS_ADDRESS: address },
    async stop() {
      await handle.stop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function runProgram({ program, args = [], env = {}, display, lang = 'C.UTF-8', session, bus = true } = {}) {
  const exe = program || need('OV_PROGRAM');
  const { home, dirs } = session ? { home: session.home, dirs: session.env } : makeHome();
  const base = {
    PATH: process.env.PATH,
    ...dirs,
    LANG: lang,
    LC_ALL: lang,
    NO_AT_BRIDGE: '1',
  };
  if (!bus && !session) base.DBUS_SESSION_BUS_ADDRESS = `unix:path=${path.join(home, 'no-bus')}`;
  if (display) base.DISPLAY = display;
  // Sanitizer builds keep their settings (GLib's slices hide freed blocks from ASan).
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS', 'G_SLICE']) {
    if (process.env[k]) base[k] = process.env[k];
  }
  const direct = session || !bus;
  const child = spawn(direct ? exe : 'dbus-run-session', direct ? args : ['--', exe, ...args], {
    env: { ...base, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const handle = track(child);
  const closed = new Promise((resolve) => {
    child.on('close', (code, signal) => resolve({ code, signal }));
  });
  const run = {
    pid: child.pid,
    home,
    stdout: '',
    stderr: '',
    exited: handle.exited,
    closed,
    async waitForOutput(regex, { timeoutMs = 30000, stream = 'stdout' } = {}) {
      try {
        return await waitFor(() => regex.exec(run[stream]), { timeoutMs, what: `${regex} on ${stream}` });
      } catch (e) {
        e.message += `\nstdout:\n${run.stdout}\nstderr:\n${run.stderr}`;
        throw e;
      }
    },
    async stop() {
      const info = await handle.stop();
      if (!session) fs.rmSync(home, { recursive: true, force: true });
      return info;
    },
  };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (d) => { run.stdout += d; });
  child.stderr.on('data', (d) => { run.stderr += d; });
  programRuns.push(run);
  return run;
}

// ---------------------------------------------------------------------------
// Screenshots

export function screenshot(display, name) {
  const dir = artifactsDir();
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name.endsWith('.png') ? name : `${name}.png`);
  // Whole or not at all: another run at once may write the same name.
  const part = `${file.slice(0, -'.png'.length)}.${process.pid}.part.png`;
  const r = spawnSync('import', ['-display', display, '-window', 'root', part], { encoding: 'utf8', timeout: 30000 });
  if (r.status !== 0) {
    fs.rmSync(part, { force: true });
    throw new Error(`screenshot failed: ${r.error?.message || r.stderr}`);
  }
  fs.renameSync(part, file);
  return file;
}
