// File: node_probe.mjs
// The same line protocol as url_probe, answered by Node's built-in URL.
import { createInterface } from 'node:readline';

const FIELDS = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname',
  'port', 'pathname', 'search', 'hash'];

export function describe(request) {
  try {
    const url = request.base == null ? new URL(request.input) : new URL(request.input, request.base);
    return Object.fromEntries(FIELDS.map((f) => [f, url[f]]));
  } catch {
    return { failure: true };
  }
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (line === '') continue;
  process.stdout.write(JSON.stringify(describe(JSON.parse(line))) + '\n');
}
