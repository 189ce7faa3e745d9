// File: startup_bench.mjs
// Cold start and memory of the program beside a bare GTK + WebKitGTK program
// opening the same loopback page, in the same run.
//
//   node bench/startup/startup_bench.mjs --program build-bench/orvex-kvt \
//     --bare build-bench/bench/bare_webkit --certs build-bench/certs [--runs 10]
//
// Time: from exec to the page's load event (the page reports Date.now() to the
// stub). Memory: RSS and PSS summed over the process and its descendants
// (WebKit's web and network processes), read 1.5 s after the load.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import https from 'node:https';

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, v, i, a) =>
  (i % 2 === 0 ? acc.concat([[v.replace(/^--/, ''), a[i + 1]]]) : acc), []));
const runs = Number(args.runs ?? 10);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const certs = path.resolve(args.certs);
const port = 27443;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function request(method, p, body) {
  return new Promise((resolve, reject) => {
    const req = https.request({ host: '127.0.0.1', port, method, path: p, ca: fs.readFileSync(path.join(certs, 'ca.pem')) },
      (res) => { let d = ''; res.on('data', (c) => { d += c; }); res.on('end', () => resolve(d)); });
    req.on('error', reject);
    req.end(body);
  });
}

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) ?? []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

function memory(pids) {
  let rss = 0;
  let pss = 0;
  for (const p of pids) {
    try {
      const comm = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      if (comm === 'dbus-daemon' || comm === 'dbus-run-sessio') continue;
      const text = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
    } catch { /* gone */ }
  }
  return { rss_mb: rss / 1024, pss_mb: pss / 1024 };
}

async function one(argv, display) {
  await request('POST', '/__stub/reset', '');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-bench-'));
  const env = { ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: `${home}/.config`,
    XDG_DATA_HOME: `${home}/.local/share`, XDG_CACHE_HOME: `${home}/.cache`, XDG_RUNTIME_DIR: `${home}/run` };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const t0 = Date.now();
  const child = spawn('dbus-run-session', ['--', ...argv], { env, stdio: 'ignore' });
  let loaded = null;
  for (let i = 0; i < 400 && loaded === null; i += 1) {
    await sleep(25);
    const reports = JSON.parse(await request('GET', '/__stub/reports'));
    const hit = reports.find((r) => r.loaded_at);
    if (hit) loaded = hit.loaded_at;
  }
  await sleep(1500);
  const mem = memory(descendants(child.pid));
  for (const p of descendants(child.pid).reverse()) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
  child.kill('SIGKILL');
  fs.rmSync(home, { recursive: true, force: true });
  return { seconds: loaded === null ? NaN : (loaded - t0) / 1000, ...mem };
}

function median(xs) { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; }

const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-bench-pages-'));
fs.mkdirSync(path.join(pages, 'app'));
fs.writeFileSync(path.join(pages, 'app', 'kvt.html'),
  '<!doctype html><title>bench</title><body>bench<script>addEventListener("load",()=>{' +
  'fetch("/__report",{method:"POST",body:JSON.stringify({loaded_at:Date.now()})});});</script>');
const display = ':' + (90 + Math.floor(Math.random() * 50));
const xvfb = spawn('Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
const stub = spawn('node', [path.join(root, 'tests/support/stub_server.mjs'), '--port', String(port),
  '--cert', path.join(certs, 'server.pem'), '--key', path.join(certs, 'server.key'), '--pages', pages], { stdio: ['ignore', 'pipe', 'inherit'] });
await new Promise((r) => stub.stdout.once('data', r));
await sleep(300);
const url = `https://127.0.0.1:${port}/app/kvt?standalone=1&sv=1.0.0.2`;
const subjects = {
  bare: [path.resolve(args.bare), url, path.join(certs, 'server.pem')],
  program: [path.resolve(args.program)],
};
const results = { bare: [], program: [] };
for (let i = 0; i < runs; i += 1) {
  for (const name of ['bare', 'program']) results[name].push(await one(subjects[name], display));
}
for (const [name, rs] of Object.entries(results)) {
  console.log(`${name.padEnd(8)} start ${median(rs.map((r) => r.seconds)).toFixed(3)} s  ` +
    `RSS ${median(rs.map((r) => r.rss_mb)).toFixed(0)} MB  PSS ${median(rs.map((r) => r.pss_mb)).toFixed(0)} MB  (median of ${rs.length})`);
}
const ratio = (k) => median(results.program.map((r) => r[k])) / median(results.bare.map((r) => r[k]));
console.log(`program / bare: time ${ratio('seconds').toFixed(2)}x, RSS ${ratio('rss_mb').toFixed(2)}x, PSS ${ratio('pss_mb').toFixed(2)}x`);
stub.kill('SIGTERM');
xvfb.kill('SIGTERM');
fs.rmSync(pages, { recursive: true, force: true });
