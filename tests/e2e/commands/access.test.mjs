// File: access.test.mjs
// Who may call page commands in the real program: the panel page in "main",
// further windows by label, pages on other origins and a foreign child
// frame; the desktop bridge through real page messages with a recording
// speech client; a second instance opened on another panel address.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, startStub, runProgram, screenshot, waitFor, stopAll } from '../harness/harness.mjs';
import { fakeSpeechTools, pidsWithArgument } from './fake_tools.mjs';

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
const BUILTIN = 'https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2';
const acl = (cmd) => ({ err: `Command ${cmd} not allowed by ACL` });

// A plain-HTTP loopback server for the page on http.
function startHttp(port) {
  const server = http.createServer((req, res) => {
    const file = path.join(pages, new URL(req.url, 'http://x').pathname);
    if (!file.startsWith(pages) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' }).end(fs.readFileSync(file));
  });
  return new Promise((resolve, reject) => {
    server.once('error', (e) => reject(e.code === 'EADDRINUSE'
      ? new Error(`cannot listen on 127.0.0.1:${port}: something else holds that port`) : e));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

let plain;
after(async () => {
  await stopAll();
  plain?.close();
});

test('authority, origins, windows by label, the bridge and a second instance', async () => {
  const display = await startDisplay();
  const stub = await startStub({ pages });
  await startStub({ port: 27444, pages });
  plain = await startHttp(27480);
  await stub.config({
    'GET /to-http': { redirect: 'http://127.0.0.1:27480/probe.html?w=http' },
    'GET /to-localhost': { redirect: 'https://localhost:27443/probe.html?w=localhost' },
  });
  const tools = fakeSpeechTools({ withSpdSay: true });
  const run = await runProgram({
    display: display.display, args: [`${BUILTIN}&scenario=authority`],
    env: { ORVEX_SHARED_SIGNIN: '0', ...tools.env },
  });
  const step = async (name) => (await stub.waitForReports((x) => x.some((y) => y.step === name), { what: name }))
    .find((y) => y.step === name);
  const probe = async (w) => (await stub.waitForReports((x) => x.some((y) => y.w === w), { what: `probe ${w}` }))
    .find((y) => y.w === w);
  const go = (name) => stub.config({ [`GET /__go/${name}`]: { status: 200, body: 'go' } });

  // The panel page's own and plugin commands.
  const { replies } = await step('replies');
  assert.deepEqual(replies, {
    'orvex_gate_show': { ok: null },
    'orvex_app_ready': { ok: null },
    'ruvo_devtools': { err: 'Command ruvo_devtools not found' },
    'plugin:window|title': replies['plugin:window|title'],
    'plugin:window|set_title': acl('plugin:window|set_title'),
    'plugin:window|close': acl('plugin:window|close'),
    'orvex_nope': acl('orvex_nope'),
    'Tts_stop': acl('Tts_stop'),
    'tts_stop ': acl('tts_stop '),
    'plugin:nope|x': acl('plugin:nope|x'),
  });
  assert.equal(typeof replies['plugin:window|title'].ok, 'string');
  assert.ok(replies['plugin:window|title'].ok.length > 0);

  // Refused everywhere: the child frame on a foreign host, pages on http, on
  // another host and on the platform host at another port, and windows with
  // the default label or "Main".
  const refusedProbe = (r, w, origin) => {
    assert.equal(r.origin, origin, w);
    assert.equal(r.api, 'object', w);
    assert.deepEqual(r.replies, {
      'orvex_gate_show': acl('orvex_gate_show'),
      'orvex_app_ready': acl('orvex_app_ready'),
      'plugin:window|title': acl('plugin:window|title'),
      'orvex_window_ctl': acl('orvex_window_ctl'),
      'orvex_signin_state': acl('orvex_signin_state'),
    }, w);
  };
  refusedProbe(await probe('frame'), 'frame', 'https://localhost:27443');
  screenshot(display.display, 'commands-main-window');
  await go('shot-main');

  // The bridge: the opaque-origin frame was ignored; one probe for two pings;
  // the speech reaches the client after "--", cut, with language and rate.
  const bridge = await step('bridge');
  assert.deepEqual(bridge.afterUntrusted, []);
  assert.deepEqual(bridge.calls, ['tts_available', 'tts_speak']);
  assert.deepEqual(bridge.pongs, ['https://127.0.0.1:27443', 'https://127.0.0.1:27443']);
  const text = bridge.speak.slice(0, 400).trim();
  const spoken = ['spd-say', '-r', '50', '-l', 'en', '--', text];
  const calls = await waitFor(() => {
    const c = tools.calls();
    return c.some((x) => x.length === spoken.length && x[0] === 'spd-say' && x[1] === '-r') && c;
  }, { what: 'the speech client' });
  assert.deepEqual(calls, [['which', 'spd-say'], ['which', 'spd-say'], ['spd-say', '-C'], spoken]);

  // The cut keeps the emoji's pair whole (399 units); lone surrogates are
  // spoken as U+FFFD.
  const spokenAfter = async (goAhead, argv) => {
    const before = tools.calls().length;
    await go(goAhead);
    return waitFor(() => tools.calls().slice(before).some((x) => JSON.stringify(x) === JSON.stringify(argv)),
      { what: `the speech after ${goAhead}` });
  };
  await spokenAfter('bridge-checked', ['spd-say', '-r', '0', '-l', 'en', '--', 'a'.repeat(399)]);
  await spokenAfter('spoke-cut', ['spd-say', '-r', '0', '-l', 'de\ufffd', '--', 'lone \ufffd and \ufffd too \ufffd']);
  await go('spoke-lone');

  // A sandboxed frame is refused and hears why.
  const { opaque } = await step('opaque');
  assert.deepEqual(opaque, {
    origin: 'null', api: 'object',
    invoke: acl('orvex_app_ready'),
    fetch: { status: 400, text: JSON.stringify('Command orvex_gate_show not allowed by ACL') },
  });

  // Further windows.
  const battle = await probe('battle1');
  assert.equal(battle.origin, 'https://127.0.0.1:27443');
  assert.deepEqual(battle.replies, {
    'orvex_gate_show': { err: "gate: not the application's own page" },
    'orvex_app_ready': { err: "ready: not the application's own page" },
    'plugin:window|title': { ok: 'Battle One' },
    'orvex_window_ctl': { err: 'orvex_window_ctl: unknown op' },
    // Admitted, but not the application's own page.
    'orvex_signin_state': { err: 'no' },
  });
  screenshot(display.display, 'commands-second-window');
  await go('shot-second');
  refusedProbe(await probe('game'), 'game', 'https://127.0.0.1:27443');
  refusedProbe(await probe('Main'), 'Main', 'https://127.0.0.1:27443');
  refusedProbe(await probe('port'), 'port', 'https://127.0.0.1:27444');
  refusedProbe(await probe('http'), 'http', 'http://127.0.0.1:27480');
  refusedProbe(await probe('localhost'), 'localhost', 'https://localhost:27443');

  const windows = await step('windows');
  assert.deepEqual(windows.opened, {
    battle: { ok: null }, game: { ok: null }, Main: { ok: null }, port: { ok: null }, http: { ok: null },
    localhost: { ok: null }, foreign: { err: 'orvex_open_window: foreign host refused' },
  });
  assert.deepEqual(windows.labels, ['Main', 'main', 'orvex-battle-1', 'orvex-battle-http', 'orvex-battle-localhost',
    'orvex-battle-port', 'orvex-game'].sort());
  // The same label again only brings the first window forward.
  assert.deepEqual(windows.again, { ok: null });
  assert.equal(windows.before, 7);
  assert.equal(windows.after, 7);
  assert.deepEqual(windows.battleTitle, { ok: 'Battle One' });
  assert.ok(!(await stub.requests()).some((r) => JSON.stringify(r).includes('w=again')));

  // The second instance opens the normal form of the address it was given.
  const { app } = await step('app');
  assert.deepEqual(app, { refusedHttp: { err: 'foreign host refused' }, bad: { err: 'bad address' }, ok: { ok: null } });
  const second = await stub.waitForReports((x) => x.some((y) => y.scenario === 'second'), { what: 'the second instance' });
  const address = 'https://127.0.0.1:27443/app/second?from=app';
  assert.equal(second.find((y) => y.scenario === 'second').href, address);
  const children = pidsWithArgument(address, { home: run.home });
  assert.equal(children.length, 1);
  assert.deepEqual(children[0].argv.slice(1), [address]);
  assert.equal(fs.readlinkSync(`/proc/${children[0].pid}/exe`), fs.realpathSync(process.env.OV_PROGRAM));
  process.kill(children[0].pid, 'SIGTERM');

  await run.stop();
  tools.remove();
});
