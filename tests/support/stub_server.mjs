// File: stub_server.mjs
// The loopback HTTPS platform for tests: scripted answers per route,
// a record of every request, a report sink for test pages, and optional
// static pages. Listens on 127.0.0.1 only. Node built-ins only.
//
//   node stub_server.mjs --port 27443 --cert C --key K [--pages DIR]
//   prints "READY <port>" once listening (port 0 picks a free one).
//
// Control routes:
//   POST /__stub/config    {"<METHOD> <path>": answer, ...} merged by key
//   POST /__stub/reset     clears answers, requests and reports
//   GET  /__stub/requests  [{method, path, query, headers, raw_headers, raw_head,
//                            body, body_base64}]; raw_head is the head as sent
//                            (request and header lines, CRLF kept), one
//                            character per byte (latin1)
//   POST /__report         appends the JSON body to the reports
//   GET  /__stub/reports   the reports
// An answer: {status, body, body_base64 (raw bytes, in place of body),
//   headers, delay_ms, trickle_ms, reset, redirect, redirect_chain, hang}. "redirect_chain": n answers 302 to
//   /__chain/<n-1>, which redirects on down to /__chain/0 (200 "{}").

import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

function parse_args(argv) {
  const args = { port: 27443, cert: null, key: null, pages: null };
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i];
    const value = argv[i + 1];
    if (name === '--port') args.port = Number(value);
    else if (name === '--cert') args.cert = value;
    else if (name === '--key') args.key = value;
    else if (name === '--pages') args.pages = value;
    else {
      process.stderr.write(`unknown argument: ${name}\n`);
      process.exit(2);
    }
    i += 1;
  }
  if (!args.cert || !args.key || !Number.isInteger(args.port)) {
    process.stderr.write('usage: stub_server.mjs --port N --cert C --key K [--pages DIR]\n');
    process.exit(2);
  }
  return args;
}

const args = parse_args(process.argv.slice(2));
const pages_root = args.pages ? path.resolve(args.pages) : null;

let answers = new Map();
let requests = [];
let reports = [];

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

// Reports may come from pages on other loopback origins.
const REPORT_CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST, OPTIONS',
  'access-control-allow-headers': 'content-type',
};

function send(res, status, body, headers = {}) {
  const data = Buffer.from(body, 'utf8');
  res.writeHead(status, { 'content-length': data.length, ...headers });
  res.end(data);
}

function send_json(res, value, headers = {}) {
  send(res, 200, JSON.stringify(value), { 'content-type': 'application/json', ...headers });
}

function parse_json(text) {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false, value: text };
  }
}

function resolve_page(url_path) {
  if (!pages_root) return null;
  let decoded;
  try {
    decoded = decodeURIComponent(url_path);
  } catch {
    return null;
  }
  if (decoded.includes('\0')) return null;
  const base = path.resolve(pages_root, '.' + path.posix.normalize('/' + decoded));
  // Never serve anything outside the pages folder.
  if (base !== pages_root && !base.startsWith(pages_root + path.sep)) return null;
  for (const candidate of [base, path.join(base, 'index.html'), base + '.html']) {
    try {
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch {
      // try the next form
    }
  }
  return null;
}

function serve_page(res, file) {
  const type = CONTENT_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
  const data = fs.readFileSync(file);
  res.writeHead(200, { 'content-type': type, 'content-length': data.length });
  res.end(data);
}

function write_head(res, status, headers, length) {
  const merged = { ...headers };
  const has = (name) => Object.keys(merged).some((k) => k.toLowerCase() === name);
  if (length > 0 && !has('content-type')) merged['content-type'] = 'application/json';
  if (!has('content-length') && !has('transfer-encoding')) merged['content-length'] = length;
  res.writeHead(status, merged);
}

function answer_scripted(req, res, answer) {
  if (answer.hang) return;  // never answer; the socket stays open
  if (answer.reset) {
    const socket = req.socket;
    if (typeof socket.resetAndDestroy === 'function') {
      try {
        socket.resetAndDestroy();
        return;
      } catch {
        // fall through to a plain destroy
      }
    }
    socket.destroy();
    return;
  }
  const headers = { ...(answer.headers || {}) };
  let status = Number.isInteger(answer.status) ? answer.status : 200;
  let body = typeof answer.body_base64 === 'string' ? Buffer.from(answer.body_base64, 'base64')
    : Buffer.from(typeof answer.body === 'string' ? answer.body : '', 'utf8');
  const location = Number.isInteger(answer.redirect_chain) && answer.redirect_chain > 0
    ? `/__chain/${answer.redirect_chain - 1}`
    : typeof answer.redirect === 'string' ? answer.redirect : null;
  if (location !== null) {
    headers.location = location;
    if (status < 300 || status > 399) status = 302;
    body = Buffer.alloc(0);
  }
  write_head(res, status, headers, body.length);
  const trickle = Number(answer.trickle_ms) || 0;
  if (trickle <= 0) {
    res.end(body);
    return;
  }
  // One byte every `trickle` ms, after the head.
  res.flushHeaders();
  let at = 0;
  const timer = setInterval(() => {
    if (res.destroyed || at >= body.length) {
      clearInterval(timer);
      if (!res.destroyed) res.end();
      return;
    }
    res.write(body.subarray(at, at + 1));
    at += 1;
  }, trickle);
  res.on('close', () => clearInterval(timer));
}

function handle_control(req, res, url, body_text) {
  const route = `${req.method} ${url.pathname}`;
  if (route === 'POST /__stub/config') {
    const parsed = parse_json(body_text);
    if (!parsed.ok || typeof parsed.value !== 'object' || parsed.value === null || Array.isArray(parsed.value)) {
      send(res, 400, 'config must be a JSON object');
      return;
    }
    for (const [key, value] of Object.entries(parsed.value)) answers.set(key, value || {});
    send_json(res, { ok: true });
  } else if (route === 'POST /__stub/reset') {
    answers = new Map();
    requests = [];
    reports = [];
    send_json(res, { ok: true });
  } else if (route === 'GET /__stub/requests') {
    send_json(res, requests);
  } else if (route === 'GET /__stub/reports') {
    send_json(res, reports);
  } else if (route === 'POST /__report') {
    const parsed = parse_json(body_text);
    reports.push(parsed.value);
    send_json(res, { ok: true }, REPORT_CORS);
  } else if (route === 'OPTIONS /__report') {
    res.writeHead(204, REPORT_CORS);
    res.end();
  } else {
    send(res, 404, 'not found');
  }
}

function is_control(pathname) {
  return pathname.startsWith('/__stub/') || pathname === '/__report';
}

// The head exactly as it came over the wire: Node trims header values, so
// tests that check exact bytes read this. Bodies are skipped by length.
function take_raw_head(req, body) {
  const tap = req.socket.__stub_tap;
  if (!tap) return '';
  const buffer = Buffer.concat(tap.chunks);
  const end = buffer.indexOf('\r\n\r\n', tap.pos);
  if (end < 0) return '';
  const head = buffer.subarray(tap.pos, end + 4).toString('latin1');
  tap.pos = end + 4 + body.length;
  return head;
}

function handle(req, res, body) {
  const url = new URL(req.url, 'https://127.0.0.1');
  const body_text = body.toString('utf8');
  const raw_head = take_raw_head(req, body);
  if (is_control(url.pathname)) {
    handle_control(req, res, url, body_text);
    return;
  }
  const raw_headers = [];
  for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) raw_headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  requests.push({
    method: req.method,
    path: url.pathname,
    query: url.search.startsWith('?') ? url.search.slice(1) : url.search,
    headers: { ...req.headers },
    raw_headers,
    raw_head,
    body: body_text,
    body_base64: body.toString('base64'),
  });

  const chain = /^\/__chain\/(\d+)$/.exec(url.pathname);
  if (chain) {
    const left = Number(chain[1]);
    if (left > 0) answer_scripted(req, res, { redirect_chain: left });
    else send_json(res, {});
    return;
  }

  const answer = answers.get(`${req.method} ${url.pathname}`);
  if (answer) {
    const delay = Number(answer.delay_ms) || 0;
    if (delay > 0) setTimeout(() => answer_scripted(req, res, answer), delay);
    else answer_scripted(req, res, answer);
    return;
  }
  if (req.method === 'GET') {
    const file = resolve_page(url.pathname);
    if (file) {
      serve_page(res, file);
      return;
    }
  }
  send(res, 404, 'not found', { 'content-type': 'text/plain; charset=utf-8' });
}

const server = https.createServer(
  { cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) },
  (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      try {
        handle(req, res, Buffer.concat(chunks));
      } catch (err) {
        process.stderr.write(`stub: ${err && err.stack ? err.stack : err}\n`);
        if (!res.headersSent) send(res, 500, 'stub failure');
      }
    });
  },
);
server.on('secureConnection', (socket) => {
  const tap = { chunks: [], pos: 0 };
  socket.__stub_tap = tap;
  socket.prependListener('data', (chunk) => tap.chunks.push(Buffer.from(chunk)));
});
// Sockets left hanging by tests must not keep the process alive.
server.on('tlsClientError', () => {});
server.on('clientError', (_err, socket) => socket.destroy());

server.listen(args.port, '127.0.0.1', () => {
  process.stdout.write(`READY ${server.address().port}\n`);
});
server.on('error', (err) => {
  if (err.code === 'EADDRINUSE') {
    process.stderr.write(`stub: cannot listen on 127.0.0.1:${args.port}: something else holds that port\n`);
  } else {
    process.stderr.write(`stub: ${err.message}\n`);
  }
  process.exit(1);
});

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
