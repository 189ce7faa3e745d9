// File: channel_bench.mjs
// Page-command channel figures, in one run, on the loopback stub under Xvfb:
//   - round trip page -> "orvex_app_ready" -> reply in the program, beside the
//     raw channel of the window shell (a handler that answers at once) and
//     WebKitGTK's script-message channel alone: median and 99th percentile;
//   - a 64 MiB installer in 1 MiB base64 pieces through "orvex_update_chunk",
//     beside the raw channel carrying the same strings to a handler that
//     drops them: MiB/s.
//
//   node bench/channel/channel_bench.mjs --build build-bench --certs /work/certs [--calls 10000]
//
// Needs a test-configured Release build with -DORVEX_BUILD_BENCH=ON (the
// targets orvex-kvt, channel_bench_app and bare_channel) and port 47443 free.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, v, i, a) =>
  (i % 2 === 0 ? acc.concat([[v.replace(/^--/, ''), a[i + 1]]]) : acc), []));
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(args.build || 'build-bench');
const calls = Number(args.calls || 10000);
process.env.OV_CERT_DIR = path.resolve(args.certs || '/work/certs');
process.env.OV_SOURCE_DIR = root;
const { startDisplay, startStub, runProgram, stopAll } = await import('../../tests/e2e/harness/harness.mjs');

const display = await startDisplay();
const stub = await startStub({ pages: path.join(root, 'bench/channel/pages') });
const page = (mode) => `https://127.0.0.1:47443/app/kvt?standalone=1&sv=1.0.0.2&mode=${mode}&calls=${calls}`;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-chbench-'));

async function measure(mode, program, extra = []) {
  await stub.reset();
  // Cross-origin isolation gives the page a fine-grained clock.
  await stub.config({ 'GET /app/kvt': {
    status: 200, body: fs.readFileSync(path.join(root, 'bench/channel/pages/app/kvt.html'), 'utf8'),
    headers: { 'content-type': 'text/html', 'cross-origin-opener-policy': 'same-origin',
      'cross-origin-embedder-policy': 'require-corp' },
  } });
  const run = await runProgram({
    program, args: [page(mode), ...extra], display: display.display,
    env: { ORVEX_SHARED_SIGNIN: '0', TMPDIR: tmp },
  });
  const [r] = await stub.waitForReports(1, { timeoutMs: 600000, what: mode });
  await run.stop();
  if (r.error) throw new Error(`${mode}: ${r.error}`);
  return r;
}

try {
  const program = await measure('program', path.join(build, 'src/orvex-kvt'));
  const raw = await measure('raw', path.join(build, 'bench/channel/channel_bench_app'));
  const bare = await measure('bare', path.join(build, 'bench/channel/bare_channel'),
    [path.join(process.env.OV_CERT_DIR, 'server.pem')]);
  const f = (x) => x.toFixed(3);
  console.log(`round trip over ${calls} sequential calls (ms)   median   p99     mean`);
  for (const [name, r] of [['orvex_app_ready (program)', program], ['raw shell channel', raw],
    ['WebKit script message', bare]]) {
    console.log(`  ${name.padEnd(40)} ${f(r.rt.median_ms)}  ${f(r.rt.p99_ms)}  ${f(r.rt.mean_ms)}`);
  }
  console.log(`  program / raw median: ${(program.rt.median_ms / raw.rt.median_ms).toFixed(2)}x (goal <= 1.2x)`);
  console.log(`  raw / bare median:    ${(raw.rt.median_ms / bare.rt.median_ms).toFixed(2)}x`);
  console.log(`64 MiB in ${program.bulk.pieces} pieces of 1 MiB base64`);
  console.log(`  orvex_update_chunk (decode + append)     ${program.bulk.mib_per_s.toFixed(1)} MiB/s  (received ${program.bulk.received})`);
  console.log(`  raw shell channel, piece dropped         ${raw.bulk.mib_per_s.toFixed(1)} MiB/s`);
  console.log(`  program / raw: ${(program.bulk.mib_per_s / raw.bulk.mib_per_s).toFixed(2)}x (goal >= 0.8x)`);
} finally {
  await stopAll();
  fs.rmSync(tmp, { recursive: true, force: true });
}
