// File: nxdomain_server.mjs
// A resolver of the test's own: a UDP DNS server on 127.0.0.1 that answers
// every query "no such name" (NXDOMAIN) and records the names asked for.
// Node built-ins only.
//
//   const dns = await startNxdomainServer({port = 53});
//   dns.queries -> [{name, type, at}] in order (names in lower case, no final
//     dot; at = Date.now() on arrival)
//   dns.clear(); await dns.stop();
import dgram from 'node:dgram';

const HEADER = 12;
const RCODE_FORMERR = 1;
const RCODE_NXDOMAIN = 3;

// Reads the question's name and type; null when the packet is malformed.
// Compression pointers never occur in a question a resolver sends, so they
// are treated as malformed rather than followed.
function parseQuestion(msg) {
  if (msg.length < HEADER || msg.readUInt16BE(4) < 1) return null;
  const labels = [];
  let at = HEADER;
  for (;;) {
    if (at >= msg.length) return null;
    const len = msg[at];
    if (len === 0) break;
    if (len > 63 || at + 1 + len > msg.length) return null;
    labels.push(msg.toString('latin1', at + 1, at + 1 + len));
    at += 1 + len;
  }
  at += 1;
  if (at + 4 > msg.length) return null;
  return { name: labels.join('.').toLowerCase(), type: msg.readUInt16BE(at), end: at + 4 };
}

// The reply: the query's id, opcode and recursion-desired bit, with the
// response, authoritative and recursion-available bits set, and the
// question echoed when it could be read.
function reply(msg, question) {
  const flags = msg.readUInt16BE(2);
  const rcode = question ? RCODE_NXDOMAIN : RCODE_FORMERR;
  const out = Buffer.alloc(HEADER);
  out.writeUInt16BE(msg.readUInt16BE(0), 0);
  out.writeUInt16BE(0x8000 | (flags & 0x7800) | 0x0400 | (flags & 0x0100) | 0x0080 | rcode, 2);
  if (!question) return out;
  out.writeUInt16BE(1, 4);
  return Buffer.concat([out, msg.subarray(HEADER, question.end)]);
}

export async function startNxdomainServer({ port = 53 } = {}) {
  const socket = dgram.createSocket('udp4');
  const queries = [];
  socket.on('message', (msg, peer) => {
    if (msg.length < HEADER || (msg.readUInt16BE(2) & 0x8000) !== 0) return;  // not a query
    const question = parseQuestion(msg);
    if (question) queries.push({ name: question.name, type: question.type, at: Date.now() });
    socket.send(reply(msg, question), peer.port, peer.address);
  });
  await new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(port, '127.0.0.1', () => {
      socket.off('error', reject);
      resolve();
    });
  });
  return {
    queries,
    clear() { queries.length = 0; },
    stop: () => new Promise((resolve) => socket.close(resolve)),
  };
}
