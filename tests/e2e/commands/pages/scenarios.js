// File: scenarios.js
// Scenarios of the command tests, run in the panel page.
(async () => {
  const report = (body) => fetch('/__report', {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const shell = window.__OVSHELL__;
  const call = async (cmd, args) => {
    try {
      return { ok: await shell.core.invoke(cmd, args) };
    } catch (e) {
      return { err: String(e) };
    }
  };
  const scenario = new URLSearchParams(location.search).get('scenario');

  // The installer: a script that records that it ran, padded to 5 MiB.
  function installerText() {
    const head = '#!/bin/sh\necho "ran $#" > "$OV_MARKER"\nexit 0\n#';
    return head + 'x'.repeat(5 * 1024 * 1024 - head.length - 1) + '\n';
  }

  if (scenario === 'update') {
    const events = [];
    await shell.event.listen('orvex://update-progress', (e) => events.push(e.payload));
    const early = [await call('orvex_update_chunk', { data: 'QUJD' }), await call('orvex_update_install', {})];
    const refused = [
      await call('orvex_update_begin', { filename: 'setup.zip' }),
      await call('orvex_update_begin', { filename: 'a.appimage', total: -1 }),
    ];
    const text = installerText();
    const b64 = btoa(text);
    const begin = await call('orvex_update_begin', { filename: '../x/Orvex Update.AppImage', total: text.length });
    const replies = [];
    for (let i = 0; i < b64.length; i += 64 * 1024) {
      replies.push(await call('orvex_update_chunk', { data: b64.slice(i, i + 64 * 1024) }));
    }
    const start = Date.now();
    while (events.length < replies.length && Date.now() - start < 20000) {
      await new Promise((r) => setTimeout(r, 50));
    }
    await report({ scenario, early, refused, begin, replies, events, total: text.length });
    const install = await call('orvex_update_install', {});
    await report({ scenario: 'installed', install });
  }
})();
