// File: channel_bench.mjs
// Page-command channel figures, in one run, on the loopback stub under Xvfb.
// Each round starts the program and the raw channel once each (the order
// alternates from round to round), so both sides see the same load:
//   - round trip page -> "orvex_app_ready" -> reply in the program, beside the
//     raw channel of the window shell (a handler that answers at once) and
//     WebKitGTK's script-message channel alone: median and 99th percentile;
//   - installers of each size in 1 MiB base64 pieces through
//     "orvex_update_chunk", the page listening to the progress event as a
//     panel that shows progress does, beside the raw channel carrying the
//     same strings to a handler that drops them: MiB/s, the time a piece
//     takes on each side, and the program / raw ratio of each round as
//     min / median / max over the rounds; the program once more without the
//     listener gives the event's share.
//
//   node bench/channel/channel_bench.mjs --build build-bench --certs /work/certs \
//     [--calls 10000] [--sizes 16,64,256] [--rounds 5]
//
// --sizes is in MiB; --calls 0 skips the round trips (and the bare channel).
// Needs a test-configured Release build with -DORVEX_BUILD_BENCH=ON (the
// targets orvex-kvt, channel_bench_app and bare_channel) and port 27443 free.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, v, i, a) =>
  (i % 2 === 0 ? acc.concat([[v.replace(/^--/, ''), a[i + 1]]]) : acc), []));
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(args.build || 'build-bench');
const calls = Number(args.calls ?? 10000);
const sizes = String(args.sizes || '16,64,256').split(',').map(Number);
const rounds = Number(args.rounds || 5);
if (sizes.some((s) => !(s > 0)) || !(rounds >= 1)) throw new Error('--sizes takes MiB counts, --rounds a count');
process.env.OV_CERT_DIR = path.resolve(args.certs || '/work/certs');
process.env.OV_SOURCE_DIR = root;
const { startDisplay, startStub, runProgram, stopAll } = await import('../../tests/e2e/harness/harness.mjs');

const display = await startDisplay();
const stub = await startStub({ pages: path.join(root, 'bench/channel/pages') });
const page = (mode) =>
  `https://127.0.0.1:27443/app/kvt?standalone=1&sv=1.0.0.2&mode=${mode}` +
  `&calls=${mode === 'program_quiet' ? 0 : calls}&sizes=${sizes.join(',')}`;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-chbench-'));
const programs = {
  program: [path.join(build, 'orvex-kvt')],
  program_quiet: [path.join(build, 'orvex-kvt')],
  raw: [path.join(build, 'bench/channel/channel_bench_app')],
  bare: [path.join(build, 'bench/channel/bare_channel'), path.join(process.env.OV_CERT_DIR, 'server.pem')],
};

// A start whose page never reports (seen now and then: the page's script is
// never fetched) is given up after this long and started once more.
const reportTimeoutMs = 60000 + sizes.reduce((a, b) => a + b, 0) * 250 + calls;

async function measure(mode, retried = false) {
  const [program, ...extra] = programs[mode];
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
  let r;
  try {
    [r] = await stub.waitForReports(1, { timeoutMs: reportTimeoutMs, what: mode });
  } catch (e) {
    await run.stop();
    if (retried) throw e;
    console.error(`${mode}: no report in ${reportTimeoutMs / 1000} s; started again`);
    return measure(mode, true);
  }
  await run.stop();
  if (r.error) throw new Error(`${mode}: ${r.error}`);
  return r;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs) => `${Math.min(...xs).toFixed(3)} / ${median(xs).toFixed(3)} / ${Math.max(...xs).toFixed(3)}`;

try {
  const runs = { program: [], program_quiet: [], raw: [], bare: [] };
  for (let i = 0; i < rounds; i++) {
    // Every side moves through every slot of the order over the rounds.
    const sides = calls > 0 ? ['program', 'raw', 'bare', 'program_quiet'] : ['program', 'raw', 'program_quiet'];
    const order = sides.map((_, k) => sides[(k + i) % sides.length]);
    for (const mode of order) runs[mode].push(await measure(mode));
    for (const b of runs.program[i].bulk) {
      if (b.received !== b.mib * 1048576) throw new Error(`program received ${b.received} of ${b.mib} MiB`);
    }
    console.error(`round ${i + 1}/${rounds} done`);
  }
  const f = (x) => x.toFixed(3);
  if (calls > 0) {
    console.log(`round trip over ${calls} sequential calls, median over ${rounds} rounds (ms)   median   p99     mean`);
    for (const [name, mode] of [['orvex_app_ready (program)', 'program'], ['raw shell channel', 'raw'],
      ['WebKit script message', 'bare']]) {
      const rt = (k) => f(median(runs[mode].map((r) => r.rt[k])));
      console.log(`  ${name.padEnd(55)} ${rt('median_ms')}  ${rt('p99_ms')}  ${rt('mean_ms')}`);
    }
    const ratio = (a, b) => runs[a].map((r, i) => r.rt.median_ms / runs[b][i].rt.median_ms);
    console.log(`  program / raw median, min / median / max: ${spread(ratio('program', 'raw'))} (goal <= 1.2x)`);
    console.log(`  raw / bare median, min / median / max:    ${spread(ratio('raw', 'bare'))}`);
  }
  console.log(`installers in 1 MiB base64 pieces, ${rounds} interleaved rounds`);
  console.log('  size      program MiB/s   raw MiB/s   program / raw: min / median / max   by round');
  for (const [j, mib] of sizes.entries()) {
    const speed = (mode) => runs[mode].map((r) => r.bulk[j].mib_per_s);
    const ratios = speed('program').map((p, i) => p / speed('raw')[i]);
    console.log(`  ${`${mib} MiB`.padEnd(9)} ${median(speed('program')).toFixed(1).padStart(13)}` +
      `   ${median(speed('raw')).toFixed(1).padStart(9)}   ${spread(ratios).padEnd(33)}` +
      `   ${ratios.map((x) => x.toFixed(2)).join(' ')}`);
  }
  // Each piece is answered only after its write, so the program's own work
  // adds to the channel's time rather than overlapping it.
  console.log('  ms a piece, medians:   raw channel   program   program without the listener   own work (program - raw)   event (program - quiet)');
  for (const [j, mib] of sizes.entries()) {
    const perPiece = (mode) => median(runs[mode].map((r) => r.bulk[j].ms / r.bulk[j].pieces));
    const [raw, prog, quiet] = ['raw', 'program', 'program_quiet'].map(perPiece);
    console.log(`  ${`${mib} MiB`.padEnd(22)} ${f(raw).padStart(11)} ${f(prog).padStart(9)} ${f(quiet).padStart(30)}` +
      ` ${f(prog - raw).padStart(26)} ${f(prog - quiet).padStart(25)}`);
  }
} finally {
  await stopAll();
  fs.rmSync(tmp, { recursive: true, force: true });
}
