// File: driver.js
// Runs in the panel page. Each load reports itself with a fresh instance id;
// the test then scripts GET /drive with a step for that instance: commands to
// invoke (in turn, or all at once with parallel; replies reported in
// order), a cookie to set, or a reload. A page
// that comes after a reload never runs a step meant for the one before.
(async () => {
  const instance = crypto.randomUUID();
  const report = (body) => fetch('/__report', {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ instance, ...body }),
  });
  const invoke = async (cmd, args) => {
    try {
      return { ok: await window.__OVSHELL__.core.invoke(cmd, args) };
    } catch (e) {
      return { err: String(e) };
    }
  };
  await report({ loaded: true, href: location.href, panel: window.__OV_PANEL_URL, cookie: document.cookie });
  let done = 0;
  for (;;) {
    let step = null;
    try {
      const r = await fetch('/drive', { cache: 'no-store' });
      if (r.ok) step = await r.json();
    } catch {
      // not scripted yet
    }
    if (step && step.instance === instance && step.id > done) {
      done = step.id;
      if (step.cookie) document.cookie = step.cookie;
      const calls = step.calls || [];
      let results = [];
      if (step.parallel) results = await Promise.all(calls.map((c) => invoke(c.cmd, c.args)));
      else for (const c of calls) results.push(await invoke(c.cmd, c.args));
      await report({ step: step.id, results, cookie: document.cookie });
      if (step.reload) location.reload();
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})();
