// File: guard.test.mjs
// The real program against the loopback platform: the launcher guard's
// bounces, their limit and its fallback counter, its decision function
// evaluated in the page, and the offline page's retries and its silence on a
// superseded navigation.
import { test, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const page = (name) => fs.readFileSync(path.join(pages, name), 'utf8');
const O = 'https://127.0.0.1:27443';
const OTHER = 'https://127.0.0.1:27444';
const START = `${O}/app/kvt?standalone=1&sv=1.0.0.2`;
const BACK = `${START}&back=1`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

after(stopAll);
afterEach(stopAll);

const env = { ORVEX_SHARED_SIGNIN: '0' };

// start, here, referrer -> what scopeTarget must answer.
const CASES = [
  // Launcher entries on the start origin.
  [START, `${O}/`, '', START],
  [START, O, '', START],
  [START, `${O}/index.html`, '', START],
  [START, `${O}/index.htm`, '', START],
  [START, `${O}/home`, '', START],
  [START, `${O}/home?x=1#f`, '', START],
  [START, `${O}/./`, '', START],
  [START, `${O}/app/kvt/../../index.html`, '', START],
  [START, `${O}\\`, '', START],
  [START, `https://u:p@127.0.0.1:27443/`, '', START],
  [START, `${O}/?Auth=1`, '', START],
  [START, `${O}/#auth=1`, '', START],
  [START, `${O}/?ovb=1`, '', START],
  // Not launcher entries.
  [START, `${O}/home/`, '', ''],
  [START, `${O}/index.php`, '', ''],
  [START, `${O}/HOME`, '', ''],
  [START, `${O}//`, '', ''],
  // Keep parameters, with a value or none.
  ...['auth', 'next', 'redirect', 'share', 'orvex_sso', 'signin', 'login', 'ticket']
    .map((k) => [START, `${O}/?${k}`, '', '']),
  [START, `${O}/?next=`, '', ''],
  [START, `${O}/?x=1&ticket=2`, '', ''],
  [START, `${O}/index.html?auth=1`, `${O}/`, ''],
  // Own paths, and look-alikes that are not own.
  [START, `${O}/app/kvt`, `${O}/`, ''],
  [START, `${O}/app/kvt/sub`, `${O}/`, ''],
  [START, `${O}/app/kvt/`, '', ''],
  [START, `${O}/app/kvt2`, '', ''],
  [START, `${O}/app/kvt2`, `${O}/`, START],
  [START, `${O}/APP/kvt`, `${O}/home`, START],
  [START, `${O}/app/%6Bvt`, `${O}/`, START],
  [START, `${O}/app/kvt/..`, '', ''],
  // Another panel: decided by the referrer.
  [START, `${O}/app/other`, `${O}/`, START],
  [START, `${O}/app/other`, `${O}/?auth=1`, START],
  [START, `${O}/app/other`, `${O}/index.htm`, START],
  [START, `${O}/app/other`, `${OTHER}/`, ''],
  [START, `${O}/app/other`, 'http://127.0.0.1:27443/', ''],
  [START, `${O}/app/other`, `${O}/app/kvt`, ''],
  [START, `${O}/app/other`, `${O}/app/other`, ''],
  [START, `${O}/app/other`, 'not a url', ''],
  [START, `${O}/app/browser`, `${O}/`, START],
  // Other origins never.
  [START, `${OTHER}/`, '', ''],
  [START, 'http://127.0.0.1:27443/', '', ''],
  [START, 'https://localhost:27443/', '', ''],
  [START, 'https://127.0.0.1/', '', ''],
  [START, 'https://127.0.0.1.evil.example:27443/', '', ''],
  [START, 'garbage', `${O}/`, ''],
  [START, '', '', ''],
  // Start addresses that are no panel of this origin.
  [`${O}/app/browser?x=1`, `${O}/`, '', ''],
  [`${O}/app/browser/x`, `${O}/`, '', ''],
  [`${O}/`, `${O}/`, '', ''],
  [`${O}/app/`, `${O}/`, '', ''],
  [`${O}/apps/kvt`, `${O}/`, '', ''],
  ['not a url', `${O}/`, '', ''],
  // The answer is the start address as the parser writes it.
  ['HTTPS://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2', `${O}/`, '', START],
  ['https://127.0.0.1:443/app/kvt#x', 'https://127.0.0.1/', '', 'https://127.0.0.1/app/kvt#x'],
  [`${O}/app/kvt/x/../y?a=%7e b`, `${O}/`, '', `${O}/app/kvt/y?a=%7e%20b`],
];

// One navigation per step, from the panel page; what the guard must do there.
//   stays: the landing page reports; the panel comes back with "&back=1".
//   n: bounced to exactly the start address with a record of n bounces.
//   ovb: bounced through the address counter (session storage throws).
const STEPS = [
  { go: '/?auth=1', stays: true },
  { go: '/?next=', stays: true },
  { go: '/app/kvt/sub', stays: true },
  { go: '/app/kvt2', stays: true },  // came from the panel itself
  { go: `${OTHER}/`, stays: true, lands: `${O}/app/other?via=other`, referrer: `${OTHER}/` },
  { go: '/', n: 1 },
  { go: '/?auth=1&hop=%2Fapp%2Fother', n: 2, hop: `${O}/app/other` },  // referrer "/" on this origin
  { go: '/index.html', n: 3 },
  { go: '/', stays: true },  // a fourth bounce within 15 s is not made
  { go: '/', stale: true, n: 1 },  // a record 15 s old no longer counts
  { go: '/index.htm', ovb: 1 },
  { go: '/index.htm?ovb=1', ovb: 2 },
  { go: '/index.htm?ovb=2', sandboxedStays: true },
];

test('launcher guard: bounces, keep parameters, own paths, limit, fallback counter, scopeTarget', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const other = await startStub({ port: 27444 });
  const land = { body: page('land.html'), headers: { 'content-type': 'text/html; charset=utf-8' } };
  await stub.config({
    'GET /cases.json': { body: JSON.stringify(CASES) },
    'GET /steps.json': { body: JSON.stringify(STEPS) },
    'GET /': land,
    'GET /index.html': land,
    'GET /home': land,
    'GET /app/kvt/sub': land,
    'GET /app/kvt2': land,
    'GET /app/other': land,
    // An opaque origin: session storage throws, the guard still runs.
    'GET /index.htm': { ...land, headers: { ...land.headers, 'content-security-policy': 'sandbox allow-scripts' } },
  });
  await other.config({
    'GET /': { body: `<!doctype html><script>location.href=${JSON.stringify(`${O}/app/other?via=other`)}</script>`,
      headers: { 'content-type': 'text/html' } },
  });
  await runProgram({ display: display.display, env });
  const reports = await stub.waitForReports((r) => r.some((x) => x.kind === 'done'),
    { timeoutMs: 120000, what: 'every step' });

  const cases = reports.find((x) => x.kind === 'cases');
  CASES.forEach(([start, here, referrer, want], i) => {
    assert.equal(cases.results[i], want, `scopeTarget(${JSON.stringify([start, here, referrer])})`);
  });

  const panels = reports.filter((x) => x.kind === 'panel');
  // The landing reports of step i come after the panel's report that started it.
  const during = STEPS.map(() => []);
  let current = -1;
  for (const x of reports) {
    if (x.kind === 'panel') current = x.after + 1;
    else if (current >= 0 && current < STEPS.length) during[current].push(x);
  }
  assert.equal(panels[0].href, START);
  assert.equal(panels[0].record, null);
  STEPS.forEach((s, i) => {
    const what = `step ${i}: ${s.go}`;
    const url = new URL(s.go, O).href;
    const seen = panels.filter((p) => p.after === i);
    assert.equal(seen.length, 1, `${what}: one return to the panel`);
    const back = seen[0];
    const stayed = during[i].filter((x) => x.kind === 'stayed').map((x) => x.href);
    const sandboxed = during[i].filter((x) => x.kind === 'sandboxed');
    if (s.stays) {
      assert.ok(stayed.includes(s.lands || url), `${what}: stayed (${JSON.stringify(stayed)})`);
      assert.equal(back.href, BACK, what);
      if (s.referrer) {
        const r = during[i].find((x) => x.kind === 'stayed' && x.href === s.lands);
        assert.equal(r.referrer, s.referrer, `${what}: came with the other origin as referrer`);
      }
    } else if (s.n) {
      assert.ok(!stayed.includes(s.hop || url), `${what}: bounced`);
      if (s.hop) assert.ok(stayed.includes(url), `${what}: the hop's first page stayed`);
      assert.equal(back.href, START, `${what}: bounced to exactly the start address`);
      assert.equal(back.referrer, s.hop || url, what);
      assert.match(back.record, new RegExp(`^\\{"n":${s.n},"t":\\d+\\}$`), what);
    } else if (s.ovb) {
      // Only the counter moved: the record in the panel's storage is untouched.
      assert.equal(back.href, `${START}&ovb=${s.ovb}`, what);
      assert.equal(back.record, panels.find((p) => p.after === i - 1).record, what);
    } else if (s.sandboxedStays) {
      assert.ok(sandboxed.some((x) => x.href === url && x.error === 'SecurityError'),
        `${what}: session storage threw there (${JSON.stringify(sandboxed)})`);
      assert.equal(back.href, BACK, what);
    }
  });
  // Every step came back to the panel exactly once: no extra bounce anywhere.
  const requests = await stub.requests();
  const panelLoads = requests.filter((q) => q.method === 'GET' && q.path === '/app/kvt');
  assert.equal(panelLoads.length, STEPS.length + 1, JSON.stringify(panelLoads.map((q) => q.query)));
});

// A free loopback port that nothing listens on.
async function closedPort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// Clicks the retry button where a screenshot shows it: the one area of the
// button's green (#2f8f5b).
function pressRetry(display, shot) {
  const r = spawnSync('convert', [shot, '-fuzz', '3%', '-fill', 'black', '+opaque', '#2f8f5b',
    '-fill', 'white', '-opaque', '#2f8f5b', '-trim', 'info:'], { encoding: 'utf8' });
  const m = / (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+) /.exec(r.stdout);
  assert.ok(m, `no button in the screenshot: ${r.stdout}${r.stderr}`);
  const [w, h, x, y] = m.slice(1).map(Number);
  assert.ok(w > 60 && w < 600 && h > 20 && h < 100, `button area ${m[0]}`);
  const click = spawnSync('xdotool', ['mousemove', '--sync', String(x + (w >> 1)), String(y + (h >> 1)), 'click', '1'],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
  assert.equal(click.status, 0, click.stderr);
}

test('offline page: a superseded navigation shows nothing; retries every 10 s and on its button, exactly', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  const html = (name) => ({ body: page(name), headers: { 'content-type': 'text/html; charset=utf-8' } });
  await stub.config({
    'GET /app/kvt': html('cancel.html'),
    'GET /slow': { delay_ms: 8000, ...html('reached.html') },
    'GET /after': html('after.html'),
  });
  const run = await runProgram({ display: display.display, env });

  // The slow navigation is cancelled by /after, which stays the document shown.
  await stub.waitForReports((r) => r.some((x) => x.kind === 'after'), { what: 'the newer navigation' });
  const down = await closedPort();
  await stub.config({
    'GET /app/kvt': { redirect: `https://127.0.0.1:${down}/` },  // the platform unreachable
    'GET /go': { body: 'go', headers: { 'content-type': 'text/plain' } },
  });
  await stub.waitForReports((r) => r.some((x) => x.kind === 'after-alive'), { what: 'the newer page still shown' });
  const order = (await stub.requests()).map((q) => q.path).filter((p) => p === '/slow' || p === '/after');
  assert.deepEqual(order, ['/slow', '/after'], 'the slow navigation was under way when /after began');

  // Each attempt at the start address, with the time this test first saw it.
  const attempts = [];
  const watch = async (count, timeoutMs) => waitFor(async () => {
    const seen = (await stub.requests()).filter((q) => q.path === '/app/kvt');
    while (attempts.length < seen.length) attempts.push({ at: Date.now(), ...seen[attempts.length] });
    return attempts.length >= count;
  }, { timeoutMs, intervalMs: 50, what: `${count} loads of the start address` });
  await watch(2, 30000);  // the first load, then the one from /after
  await sleep(1500);
  screenshot(display.display, 'guard-offline-page');
  await watch(4, 30000);  // two retries of the page's own
  const gap = attempts[3].at - attempts[2].at;
  assert.ok(gap > 8000 && gap < 14000, `retry period ${gap} ms`);

  // The platform is back; the button retries at once (long before the next 10 s).
  await stub.config({ 'GET /app/kvt': html('reached.html') });
  await sleep(1000);
  pressRetry(display.display, screenshot(display.display, 'guard-offline-page'));
  const reached = (await stub.waitForReports((r) => r.some((x) => x.kind === 'reached'),
    { timeoutMs: 30000, what: 'the panel after the button' })).find((x) => x.kind === 'reached');
  await watch(5, 1000);
  assert.ok(attempts[4].at - attempts[3].at < 6000, `the button, not the timer (${attempts[4].at - attempts[3].at} ms)`);
  assert.equal(reached.href, START);
  assert.ok(!(await stub.reports()).some((x) => x.href === `${O}/slow`), 'the slow page never loaded');
  assert.equal(reached.panel, START);
  for (const q of attempts.slice(1)) {
    assert.equal(q.query, 'standalone=1&sv=1.0.0.2');
    assert.match(q.raw_head, /^GET \/app\/kvt\?standalone=1&sv=1\.0\.0\.2 HTTP\/1\.1\r\n/);
  }
  await run.stop();
});
