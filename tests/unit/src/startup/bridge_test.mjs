// File: bridge_test.mjs
// The bridge script (desktop bridge and launcher guard) run in a fake window:
// globals, the speech message protocol, scopeTarget and the bounce limit.
//   node --test tests/unit/src/startup/bridge_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const here = dirname(fileURLToPath(import.meta.url));
const MAKER_DOMAIN = process.env.OV_MAKER_DOMAIN || 'orvex.ir';
// The program splices the domain in as a string literal (checked in C++).
const BRIDGE = readFileSync(join(here, '../../../../scripts/bridge.js'), 'utf8')
  .replace('__OV_MAKER_DOMAIN__', JSON.stringify(MAKER_DOMAIN));

const HOST = 'panel.example';
const START = `https://${HOST}/app/kvt?standalone=1&sv=1.0.0.2`;
const NOW = 1_700_000_000_000;

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => { items.set(k, String(v)); },
  };
}

// A fake document window; `api` is the shell's page API global, if any.
function makeWindow({ href = START, top = true, referrer = '', storage = memoryStorage(),
  panelUrl = START, noPanelUrl = false, api, storageThrows = false, referrerThrows = false, prelude = '' } = {}) {
  const listeners = [];
  const replaced = [];
  const posted = [];
  const parsed = new URL(href);
  const win = {
    location: { href, origin: parsed.origin, replace: (u) => replaced.push(String(u)) },
    addEventListener: (type, fn) => { if (type === 'message') listeners.push(fn); },
    // Messages are copied out of the page's realm, as structured cloning would.
    postMessage: (msg, origin) => posted.push({ msg: JSON.parse(JSON.stringify(msg)), origin }),
    URL,
    __clock: { now: NOW },
  };
  win.window = win;
  win.self = win;
  win.top = top ? win : { other: true };
  Object.defineProperty(win, 'document', {
    value: Object.defineProperty({}, 'referrer', {
      get() { if (referrerThrows) throw new Error('no referrer'); return referrer; },
    }),
  });
  Object.defineProperty(win, 'sessionStorage', {
    get() { if (storageThrows) throw new Error('SecurityError'); return storage; },
  });
  if (!noPanelUrl) win.__OV_PANEL_URL = panelUrl;
  if (api !== undefined) win.__OVSHELL__ = api;
  const ctx = vm.createContext(win);
  vm.runInContext('Date.now = function () { return __clock.now; };', ctx);
  if (prelude) vm.runInContext(prelude, ctx);
  const run = () => vm.runInContext(BRIDGE, ctx);
  run();
  return { win, ctx, run, listeners, replaced, posted, storage };
}

// A page API whose invoke answers from `answers` (a function or value).
function fakeApi(answer) {
  const calls = [];
  return {
    calls,
    core: {
      invoke(command, args) {
        calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
        return typeof answer === 'function' ? answer(command, args) : answer;
      },
    },
  };
}

const settle = () => new Promise((r) => setImmediate(r));

// Delivers a message event; `origin` defaults to the page's own.
function send(w, data, ...rest) {
  const origin = rest.length > 0 ? rest[0] : `https://${HOST}`;
  const source = rest[1];
  for (const fn of w.listeners) fn({ data, origin, source });
}

test('globals are set once per document, in every frame', () => {
  for (const top of [true, false]) {
    const w = makeWindow({ top, href: `https://${HOST}/app/kvt` });
    assert.equal(w.win.__ORVEX_DESKTOP__, true);
    assert.equal(w.win.__ORVEX_DESKTOP_BRIDGE_INSTALLED__, true);
    assert.equal(w.win.__OV_SCOPE_GUARD__, true);
    assert.equal(typeof w.win.__ovScopeTarget, 'function');
    assert.equal(w.listeners.length, 1);
    w.run();
    assert.equal(w.listeners.length, 1, 'a second run adds no second listener');
  }
});

test('the rendered bridge carries no placeholder and no final line feed', () => {
  assert.ok(!BRIDGE.includes('__OV_MAKER_DOMAIN__'));
  assert.ok(!BRIDGE.endsWith('\n'));
  assert.ok(BRIDGE.endsWith('})();'));
});

test('scopeTarget table', () => {
  const { win } = makeWindow({ top: false });
  const st = win.__ovScopeTarget;
  const H = `https://${HOST}`;
  const cases = [
    // [start, here, referrer, expected]
    [START, `${H}/`, '', START],
    [START, H, '', START],
    [START, `${H}/index.html`, '', START],
    [START, `${H}/index.htm`, '', START],
    [START, `${H}/home`, '', START],
    [START, `${H}/home/`, '', ''],
    [START, `${H}/Home`, '', ''],
    [START, `${H}/?ovb=1`, '', START],
    [START, `${H}/#frag`, '', START],
    [START, `${H}/?auth=1`, '', ''],
    [START, `${H}/?next=`, '', ''],
    [START, `${H}/?x=1&ticket`, '', ''],
    [START, `${H}/?orvex_sso=z`, '', ''],
    [START, `${H}/?login&x`, '', ''],
    [START, `${H}/?Auth=1`, '', START],
    [START, `${H}/app/kvt`, '', ''],
    [START, `${H}/app/kvt/sub`, `${H}/`, ''],
    [START, `${H}/app/kvt2`, '', ''],
    [START, `${H}/app/kvt2`, `${H}/`, START],
    [START, `${H}/app/other`, `${H}/index.html`, START],
    [START, `${H}/app/other`, 'https://elsewhere.example/', ''],
    [START, `${H}/app/other`, `${H}/app/kvt`, ''],
    [START, `${H}/app/other`, 'not a url', ''],
    [START, `${H}/app/other?auth`, `${H}/`, ''],
    [START, 'https://elsewhere.example/', '', ''],
    [START, `http://${HOST}/`, '', ''],
    [START, `https://${HOST}:8443/`, '', ''],
    [START, 'not a url', '', ''],
    [`${H}/app/browser`, `${H}/`, '', ''],
    [`${H}/app/browser/x`, `${H}/`, '', ''],
    [`${H}/app/browser2`, `${H}/`, '', `${H}/app/browser2`],
    [`${H}/portal/kvt`, `${H}/`, '', ''],
    [`${H}/app/`, `${H}/`, '', ''],
    ['not a url', `${H}/`, '', ''],
    ['', `${H}/`, '', ''],
    // The start address comes back as the URL parser serialises it.
    [`HTTPS://PANEL.Example/app/kvt?q=a b`, `${H}/`, '', `${H}/app/kvt?q=a%20b`],
  ];
  for (const [start, h, ref, expected] of cases) {
    assert.equal(st(start, h, ref), expected, `scopeTarget(${start}, ${h}, ${ref})`);
  }
});

test('the top frame on the launcher page bounces to the start address, at most 3 times in 15 s', () => {
  const storage = memoryStorage();
  let w = makeWindow({ href: `https://${HOST}/`, storage });
  assert.deepEqual(w.replaced, [START]);
  assert.equal(storage.items.get('orvex.scope.bounce'), `{"n":1,"t":${NOW}}`);
  w = makeWindow({ href: `https://${HOST}/home`, storage });
  w = makeWindow({ href: `https://${HOST}/`, storage });
  assert.deepEqual(w.replaced, [START]);
  assert.equal(storage.items.get('orvex.scope.bounce'), `{"n":3,"t":${NOW}}`);
  w = makeWindow({ href: `https://${HOST}/`, storage });
  assert.deepEqual(w.replaced, [], 'a fourth bounce within 15 s is not made');
  assert.equal(storage.items.get('orvex.scope.bounce'), `{"n":3,"t":${NOW}}`);
});

test('the bounce record is read as the guard defines it', () => {
  const cases = [
    // [stored text, expected redirect, expected record afterwards ('' = unchanged)]
    [`{"n":3,"t":${NOW - 15000}}`, START, `{"n":1,"t":${NOW}}`],
    [`{"n":3,"t":${NOW - 14999}}`, null, ''],
    [`{"t":${NOW},"n":2,"extra":true}`, START, `{"n":3,"t":${NOW}}`],
    [`{"n":"3","t":${NOW}}`, START, `{"n":1,"t":${NOW}}`],
    [`{"n":2.9,"t":${NOW}}`, START, `{"n":3,"t":${NOW}}`],
    [`{"n":4294967297,"t":${NOW}}`, START, `{"n":2,"t":${NOW}}`],
    ['[3]', START, `{"n":1,"t":${NOW}}`],
    ['null', START, `{"n":1,"t":${NOW}}`],
    ['', START, `{"n":1,"t":${NOW}}`],
    // Not JSON: the address counter takes over.
    ['{broken', `${START}&ovb=1`, ''],
  ];
  for (const [stored, redirect, after] of cases) {
    const storage = memoryStorage({ 'orvex.scope.bounce': stored });
    const w = makeWindow({ href: `https://${HOST}/`, storage });
    assert.deepEqual(w.replaced, redirect ? [redirect] : [], `stored ${stored}`);
    assert.equal(storage.items.get('orvex.scope.bounce'), after || stored, `record after ${stored}`);
  }
});

test('without session storage the address counts the bounces ("ovb")', () => {
  const cases = [
    [`https://${HOST}/`, `${START}&ovb=1`],
    [`https://${HOST}/?ovb=1`, `${START}&ovb=2`],
    [`https://${HOST}/?ovb=2`, null],
    [`https://${HOST}/?x=1&ovb=7`, null],
    [`https://${HOST}/#?ovb=5`, null],  // the first match anywhere in the address
  ];
  for (const [href, redirect] of cases) {
    const w = makeWindow({ href, storageThrows: true });
    assert.deepEqual(w.replaced, redirect ? [redirect] : [], href);
  }
  // A store that refuses to write takes the same road.
  const full = memoryStorage();
  full.setItem = () => { throw new Error('QuotaExceededError'); };
  const w = makeWindow({ href: `https://${HOST}/`, storage: full });
  assert.deepEqual(w.replaced, [`${START}&ovb=1`]);
  // An earlier "ovb" of the start address is replaced, not repeated.
  const w2 = makeWindow({ href: `https://${HOST}/?ovb=1`, storageThrows: true,
    panelUrl: `https://${HOST}/app/kvt?ovb=9&a=b c` });
  assert.deepEqual(w2.replaced, [`https://${HOST}/app/kvt?ovb=2&a=b+c`]);
});

test('the guard stays quiet where it must', () => {
  const cases = [
    { top: false, href: `https://${HOST}/` },
    { noPanelUrl: true, href: `https://${HOST}/` },
    { panelUrl: null, href: `https://${HOST}/` },
    { panelUrl: '', href: `https://${HOST}/` },
    { panelUrl: 42, href: `https://${HOST}/` },
    { href: `https://${HOST}/app/kvt` },
    { href: `https://${HOST}/app/other`, referrerThrows: true },
  ];
  for (const c of cases) {
    const w = makeWindow(c);
    assert.deepEqual(w.replaced, [], JSON.stringify(c));
  }
});

test('ping: one probe per document; a pong only when native speech is available', async () => {
  const api = fakeApi(() => Promise.resolve(true));
  const w = makeWindow({ api });
  const source = {
    postMessage: (msg, origin) => w.posted.push({ msg: JSON.parse(JSON.stringify(msg)), origin, to: 'source' }),
  };
  send(w, { type: 'orvex.tts.ping' }, `https://${HOST}`, source);
  await settle();
  assert.deepEqual(api.calls, [{ command: 'tts_available', args: {} }]);
  assert.deepEqual(w.posted, [{ msg: { type: 'orvex.tts.pong' }, origin: `https://${HOST}`, to: 'source' }]);
  send(w, { type: 'orvex.tts.ping' });  // no source: answered on the window itself
  await settle();
  assert.equal(api.calls.length, 1, 'no second probe');
  assert.deepEqual(w.posted[1], { msg: { type: 'orvex.tts.pong' }, origin: `https://${HOST}` });

  for (const answer of [() => Promise.resolve(false), () => Promise.reject(new Error('refused')),
    () => null, () => 7, () => { throw new Error('boom'); }]) {
    const a = fakeApi(answer);
    const v = makeWindow({ api: a });
    send(v, { type: 'orvex.tts.ping' });
    await settle();
    send(v, { type: 'orvex.tts.ping' });
    send(v, { type: 'orvex.tts.stop' });
    await settle();
    assert.deepEqual(v.posted, [], String(answer));
    assert.deepEqual(a.calls.map((c) => c.command), ['tts_available'], String(answer));
  }
});

test('a ping during the first probe hears false; the page API is looked up at each call', async () => {
  let release;
  const api = fakeApi(() => new Promise((r) => { release = r; }));
  const w = makeWindow({ api });
  send(w, { type: 'orvex.tts.ping' });
  send(w, { type: 'orvex.tts.ping' });
  await settle();
  release(true);
  await settle();
  assert.equal(w.posted.length, 1, 'only the first ping is answered');

  // No page API at the first ask: no speech for the rest of the document.
  const late = makeWindow({});
  send(late, { type: 'orvex.tts.ping' });
  await settle();
  const api2 = fakeApi(() => Promise.resolve(true));
  late.win.__OVSHELL__ = api2;
  send(late, { type: 'orvex.tts.ping' });
  await settle();
  assert.deepEqual(api2.calls, []);
  assert.deepEqual(late.posted, []);

  // A page API added after the script ran is found.
  const added = makeWindow({});
  added.win.__OVSHELL__ = api2;
  send(added, { type: 'orvex.tts.ping' });
  await settle();
  assert.equal(added.posted.length, 1);
});

test('origins the bridge trusts', async () => {
  const cases = [
    [`https://${HOST}`, true],  // the page's own origin
    [`https://${MAKER_DOMAIN}`, true],
    [`https://a.b.${MAKER_DOMAIN}:8443`, true],
    [`http://www.${MAKER_DOMAIN}`, true],
    [`https://evil${MAKER_DOMAIN}`, false],
    [`https://${MAKER_DOMAIN}.evil.example`, false],
    ['http://localhost:3000', true],
    ['http://127.0.0.1:9', true],
    ['http://127.0.0.2', false],
    ['https://localhost.evil.example', false],
    ['null', false],
    ['not a url', false],
    ['', false],
    [undefined, false],
  ];
  for (const [origin, trusted] of cases) {
    const api = fakeApi(() => Promise.resolve(true));
    const w = makeWindow({ api });
    send(w, { type: 'orvex.tts.ping' }, origin);
    await settle();
    assert.equal(api.calls.length, trusted ? 1 : 0, `origin ${origin}`);
  }
  // An opaque page (the offline page) trusts its own "null" origin and answers to "*".
  const api = fakeApi(() => Promise.resolve(true));
  const blank = makeWindow({ api, href: 'about:blank' });
  send(blank, { type: 'orvex.tts.ping' }, 'null');
  await settle();
  assert.deepEqual(blank.posted, [{ msg: { type: 'orvex.tts.pong' }, origin: '*' }]);
});

test('speak: text cut then trimmed, lang and rate defaults', async () => {
  const long = 'a'.repeat(401);
  const cases = [
    [{ text: 'salam' }, { text: 'salam', lang: 'fa-IR', rate: 1 }],
    [{ text: '  hi \n' }, { text: 'hi', lang: 'fa-IR', rate: 1 }],
    [{ text: long }, { text: 'a'.repeat(400), lang: 'fa-IR', rate: 1 }],
    [{ text: ' '.repeat(400) + 'a' }, null],
    [{ text: ' '.repeat(399) + 'ab' }, { text: 'a', lang: 'fa-IR', rate: 1 }],
    [{ text: '' }, null],
    [{ text: 42 }, null],
    [{}, null],
    [{ text: 'x', lang: '' }, { text: 'x', lang: '', rate: 1 }],
    [{ text: 'x', lang: 42 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', lang: 'en-US', rate: 2 }, { text: 'x', lang: 'en-US', rate: 2 }],
    [{ text: 'x', rate: 0.5 }, { text: 'x', lang: 'fa-IR', rate: 0.5 }],
    [{ text: 'x', rate: 0 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: -1 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: 2.5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: '1.5' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    [{ text: 'x', rate: NaN }, { text: 'x', lang: 'fa-IR', rate: 1 }],
  ];
  for (const [fields, expected] of cases) {
    const api = fakeApi((command) => Promise.resolve(command === 'tts_available'));
    const w = makeWindow({ api });
    send(w, { type: 'orvex.tts.speak', ...fields });
    await settle();
    const speaks = api.calls.filter((c) => c.command === 'tts_speak').map((c) => c.args);
    assert.deepEqual(speaks, expected ? [expected] : [], JSON.stringify(fields));
    if (!expected) assert.deepEqual(api.calls, [], 'an empty text makes no probe');
    assert.deepEqual(w.posted, [], 'speak is never answered');
  }
});

test('speak: the cut keeps a surrogate pair whole and lone surrogates become U+FFFD', async () => {
  const emoji = '\u{1F600}';  // two units
  const pre = 'a'.repeat(399);
  const cases = [
    // [text, lang, spoken text, spoken lang]
    [pre + emoji + 'b'.repeat(99), 'en', pre, 'en'],
    [pre + emoji, 'en', pre, 'en'],
    ['a'.repeat(398) + emoji + 'b', 'en', 'a'.repeat(398) + emoji, 'en'],
    [pre + '\ud83d' + 'b', 'en', pre + '\ufffd', 'en'],
    [pre + '\ude00' + 'b', 'en', pre + '\ufffd', 'en'],
    ['a\ud800b\udc00c\udc00\ud800', 'e\udfffn', 'a\ufffdb\ufffdc\ufffd\ufffd', 'e\ufffdn'],
    [emoji + '\ud83d\ud83d' + emoji, '', emoji + '\ufffd\ufffd' + emoji, ''],
    ['\udc00', 'en', '\ufffd', 'en'],
  ];
  // With the engine's toWellFormed, without it (older engines), and with a
  // page that patched String.prototype after the bridge was installed.
  const patch = ['slice', 'trim', 'charCodeAt', 'toWellFormed']
    .map((name) => `String.prototype.${name} = function () { throw new Error('patched'); };`).join('\n');
  const setups = [
    { name: 'toWellFormed', prelude: '' },
    { name: 'no toWellFormed', prelude: 'delete String.prototype.toWellFormed;' },
    { name: 'patched prototype', prelude: '', after: patch },
  ];
  for (const setup of setups) {
    for (const [text, lang, spoken, spokenLang] of cases) {
      const api = fakeApi((command) => Promise.resolve(command === 'tts_available'));
      const w = makeWindow({ api, prelude: setup.prelude });
      if (setup.after) vm.runInContext(setup.after, w.ctx);
      send(w, { type: 'orvex.tts.speak', text, lang });
      await settle();
      const speaks = api.calls.filter((c) => c.command === 'tts_speak').map((c) => c.args);
      const what = `${setup.name}: ${JSON.stringify(text)}`;
      assert.deepEqual(speaks, [{ text: spoken, lang: spokenLang, rate: 1 }], what);
      // Well-formed, so the JSON the channel gets has no escaped lone surrogate.
      assert.doesNotMatch(JSON.stringify(speaks[0]), /\\ud[89a-f]/i, what);
    }
  }
});

test('stop only after native speech is known; foreign messages are ignored', async () => {
  const api = fakeApi((command) => Promise.resolve(command === 'tts_available'));
  const w = makeWindow({ api });
  send(w, { type: 'orvex.tts.stop' });
  assert.deepEqual(api.calls, [], 'no probe for stop');
  send(w, { type: 'orvex.tts.ping' });
  await settle();
  send(w, { type: 'orvex.tts.stop' });
  assert.deepEqual(api.calls.map((c) => [c.command, c.args]),
    [['tts_available', {}], ['tts_stop', {}]]);

  const q = fakeApi(() => Promise.resolve(true));
  const v = makeWindow({ api: q });
  for (const data of [null, undefined, 0, 'orvex.tts.ping', { type: 7 }, { type: 'orvex.ttsping' },
    { type: 'orvex.tts.pong' }, { type: 'orvex.tts.other' }, { type: 'ORVEX.TTS.PING' }]) {
    send(v, data);
  }
  await settle();
  assert.deepEqual(q.calls, []);
  assert.deepEqual(v.posted, []);
});
