// File: authority.js
// Scenario "authority" of the main window: own and plugin commands, a foreign
// child frame, the desktop bridge through page messages, further windows by
// label and origin, and a second instance.
(async () => {
  if (new URLSearchParams(location.search).get('scenario') !== 'authority') return;
  const { report, call, until, go, countCalls, pongs } = window.ovTest;
  const scenario = 'authority';

  // Own and plugin commands from the panel page in "main".
  const replies = {};
  for (const cmd of ['orvex_gate_show', 'orvex_app_ready', 'ruvo_devtools', 'plugin:window|title',
                     'plugin:window|set_title', 'plugin:window|close', 'orvex_nope', 'Tts_stop', 'tts_stop ',
                     'plugin:nope|x']) {
    replies[cmd] = await call(cmd, cmd === 'plugin:window|set_title' ? { value: 'x' } : {});
  }
  // A child frame on a foreign host calls from its own origin.
  const frame = document.createElement('iframe');
  frame.src = 'https://localhost:27443/probe.html?w=frame';
  document.body.appendChild(frame);
  await report({ scenario, step: 'replies', replies, title: document.title });
  await go('shot-main');

  // The desktop bridge. An opaque-origin frame asks first and must be ignored.
  const seen = pongs();
  const counter = await countCalls();
  const frameNotes = [];
  let untrustedDone = false;
  window.addEventListener('message', (e) => {
    if (e.data && e.data.type === 'frame-got-pong') frameNotes.push('pong');
    if (e.data && e.data.type === 'frame-done') untrustedDone = true;
  });
  const sandboxed = document.createElement('iframe');
  sandboxed.sandbox = 'allow-scripts';
  sandboxed.srcdoc = `<script>
    addEventListener('message', (e) => {
      if (e.data && e.data.type === 'orvex.tts.pong') parent.postMessage({ type: 'frame-got-pong' }, '*');
    });
    parent.postMessage({ type: 'orvex.tts.ping' }, '*');
    parent.postMessage({ type: 'orvex.tts.speak', text: 'untrusted words' }, '*');
    parent.postMessage({ type: 'frame-done' }, '*');
  <\/script>`;
  document.body.appendChild(sandboxed);
  await until(() => untrustedDone, 'the untrusted frame');
  const afterUntrusted = counter.calls.slice();
  window.postMessage({ type: 'orvex.tts.ping' }, '*');
  await until(() => seen.length === 1, 'the first pong');
  window.postMessage({ type: 'orvex.tts.ping' }, '*');
  await until(() => seen.length === 2, 'the second pong');
  const speak = '   -o evil ' + 'ab'.repeat(300);
  window.postMessage({ type: 'orvex.tts.speak', text: speak, lang: 'en_US', rate: 1.5 }, '*');
  await until(() => counter.calls.includes('tts_speak'), 'tts_speak');
  counter.stop();
  await report({ scenario, step: 'bridge', afterUntrusted, calls: counter.calls.slice(), pongs: seen, speak });

  // Texts that the cut or the page made ill-formed are still spoken: an emoji
  // across the 400th unit, and lone surrogates in the text and the language.
  await go('bridge-checked');
  const cut = 'a'.repeat(399) + '\u{1F600}' + 'b'.repeat(100);
  window.postMessage({ type: 'orvex.tts.speak', text: cut, lang: 'en' }, '*');
  await go('spoke-cut');
  const lone = 'lone \ud83d and \ude00 too \ud800';
  window.postMessage({ type: 'orvex.tts.speak', text: lone, lang: 'de\udc00-DE' }, '*');
  await go('spoke-lone');

  // A sandboxed document (an opaque origin) calling through the page API and
  // with a bare fetch: refused, and told so in the authority's words.
  let opaque = null;
  const onOpaque = (e) => { if (e.data && e.data.type === 'opaque-replies') opaque = e.data.replies; };
  window.addEventListener('message', onOpaque);
  const opaqueFrame = document.createElement('iframe');
  opaqueFrame.sandbox = 'allow-scripts';
  opaqueFrame.srcdoc = `<script>
    (async () => {
      const replies = { origin: String(self.origin), api: typeof window.__OVSHELL__ };
      try {
        replies.invoke = { ok: await window.__OVSHELL__.core.invoke('orvex_app_ready', {}) };
      } catch (e) {
        replies.invoke = { err: String(e) };
      }
      try {
        const r = await fetch('ovipc://localhost/orvex_gate_show', {
          method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
        replies.fetch = { status: r.status, text: await r.text() };
      } catch (e) {
        replies.fetch = { err: String(e) };
      }
      parent.postMessage({ type: 'opaque-replies', replies }, '*');
    })();
  <\/script>`;
  document.body.appendChild(opaqueFrame);
  await until(() => opaque, 'the sandboxed frame');
  window.removeEventListener('message', onOpaque);
  await report({ scenario, step: 'opaque', opaque });

  // Further windows: admitted and refused labels, other origins.
  const base = 'https://127.0.0.1:27443';
  const count = async () => (await call('plugin:window|get_all_windows', {})).ok.length;
  const opened = {};
  opened.battle = await call('orvex_open_window', { url: base + '/probe.html?w=battle1', label: 'orvex-battle-1', title: 'Battle One' });
  await go('shot-second');
  opened.game = await call('orvex_open_window', { url: base + '/probe.html?w=game' });
  opened.Main = await call('orvex_open_window', { url: base + '/probe.html?w=Main', label: 'Main' });
  opened.port = await call('orvex_open_window', { url: 'https://127.0.0.1:27444/probe.html?w=port', label: 'orvex-battle-port' });
  opened.http = await call('orvex_open_window', { url: base + '/to-http', label: 'orvex-battle-http' });
  opened.localhost = await call('orvex_open_window', { url: base + '/to-localhost', label: 'orvex-battle-localhost' });
  opened.foreign = await call('orvex_open_window', { url: 'http://127.0.0.1:27443/probe.html?w=never', label: 'orvex-battle-x' });
  await until(async () => (await count()) === 7, 'seven windows');
  const before = await count();
  const again = await call('orvex_open_window', { url: base + '/probe.html?w=again', label: 'orvex-battle-1', title: 'Other' });
  const after = await count();
  const battleTitle = await call('plugin:window|title', { label: 'orvex-battle-1' });
  const labels = (await call('plugin:window|get_all_windows', {})).ok.sort();
  await report({ scenario, step: 'windows', opened, before, again, after, battleTitle, labels });

  // A second instance on another panel address.
  const app = {
    refusedHttp: await call('orvex_open_app_window', { url: 'http://127.0.0.1:27443/app/second' }),
    bad: await call('orvex_open_app_window', { url: 'not an address' }),
    ok: await call('orvex_open_app_window', { url: 'HTTPS://127.0.0.1:27443/app/second?from=app' }),
  };
  await report({ scenario, step: 'app', app });
})();
