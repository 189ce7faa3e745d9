// File: bench.js
// Times sequential round trips and installers of the sizes asked for, in
// 1 MiB base64 pieces, over one channel: the program's commands ("program"),
// the raw channel of the window shell ("raw") or WebKit's script messages
// ("bare", round trips only). In "program" mode the page listens to the
// progress event, as a panel that shows progress does; "program_quiet" is the
// same without the listener. Query keys: mode, calls, sizes (MiB, comma
// separated).
(async () => {
  const q = new URLSearchParams(location.search);
  const mode = q.get('mode');
  const calls = Number(q.get('calls') || 10000);
  const sizes = (q.get('sizes') || '64').split(',').filter(Boolean).map(Number);
  const report = (body) => fetch('/__report', {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const shell = window.__OVSHELL__;
  const program = mode === 'program' || mode === 'program_quiet';
  let progressEvents = 0;
  const once = {
    program: () => shell.core.invoke('orvex_app_ready', {}),
    program_quiet: () => shell.core.invoke('orvex_app_ready', {}),
    raw: () => shell.core.invoke('bench_now', {}),
    bare: () => window.webkit.messageHandlers.ovbench.postMessage(null),
  }[mode];

  // 768 KiB of bytes make exactly 1 MiB of base64.
  const block = 768 * 1024;
  let bin = '';
  for (let i = 0; i < block; i++) bin += String.fromCharCode((i * 2654435761) >>> 24);
  const piece = btoa(bin);
  const send = program
    ? (data) => shell.core.invoke('orvex_update_chunk', { data })
    : (data) => shell.core.invoke('bench_drop', { data });
  const begin = (total) => (program
    ? shell.core.invoke('orvex_update_begin', { filename: 'bench.AppImage', total }) : null);

  // One installer of `total` bytes, as the page sends it: the last piece is
  // the short remainder.
  async function transfer(total) {
    const pieces = Math.ceil(total / block);
    const last = total % block ? btoa(bin.slice(0, total % block)) : piece;
    await begin(total);
    const t0 = performance.now();
    let received = null;
    for (let i = 0; i < pieces; i++) received = await send(i === pieces - 1 ? last : piece);
    const ms = performance.now() - t0;
    return { mib: total / 1048576, pieces, ms, mib_per_s: (total / 1048576) / (ms / 1000), received };
  }

  try {
    if (mode === 'program') await shell.event.listen('orvex://update-progress', () => { progressEvents++; });
    let rt = null;
    if (calls > 0) {
      for (let i = 0; i < 200; i++) await once();  // warm-up
      const times = new Float64Array(calls);
      for (let i = 0; i < calls; i++) {
        const t0 = performance.now();
        await once();
        times[i] = performance.now() - t0;
      }
      times.sort();
      rt = {
        calls, median_ms: times[Math.floor(calls / 2)], p99_ms: times[Math.floor(calls * 0.99)],
        mean_ms: times.reduce((a, b) => a + b, 0) / calls,
      };
    }
    const bulk = [];
    if (mode !== 'bare') {
      await transfer(8 * block);  // warm-up
      for (const mib of sizes) bulk.push(await transfer(mib * 1048576));
    }
    await report({ mode, rt, bulk, progressEvents, isolated: window.crossOriginIsolated });
  } catch (e) {
    await report({ mode, error: String(e) });
  }
})();
