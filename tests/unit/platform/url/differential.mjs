// File: differential.mjs
// Feeds the corpus to url_probe and to node_probe.mjs and fails, listing
// every line, when their answers differ.
//   node differential.mjs <url_probe> <corpus.jsonl>
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const [probe, corpusPath] = process.argv.slice(2);
const corpus = readFileSync(corpusPath, 'utf8');
const requests = corpus.split('\n').filter((l) => l !== '');

function answers(command, args) {
  const run = spawnSync(command, args, { input: corpus, maxBuffer: 1 << 28 });
  if (run.status !== 0) {
    console.error(`${command} exited with ${run.status}: ${run.stderr}`);
    process.exit(1);
  }
  return run.stdout.toString('utf8').split('\n').filter((l) => l !== '');
}

// Key order is not part of the answer.
const canonical = (line) => {
  const value = JSON.parse(line);
  return JSON.stringify(Object.fromEntries(Object.entries(value).sort()));
};

const ours = answers(probe, []);
const node = answers(process.execPath, [fileURLToPath(new URL('node_probe.mjs', import.meta.url))]);
if (ours.length !== requests.length || node.length !== requests.length) {
  console.error(`line counts differ: corpus ${requests.length}, url_probe ${ours.length}, node ${node.length}`);
  process.exit(1);
}
let differences = 0;
for (let i = 0; i < requests.length; ++i) {
  const a = canonical(ours[i]);
  const b = canonical(node[i]);
  if (a !== b) {
    ++differences;
    console.log(`line ${i + 1}: ${requests[i]}\n  url_probe: ${a}\n  node:      ${b}`);
  }
}
console.log(`${requests.length} inputs, ${differences} differences`);
process.exit(differences === 0 ? 0 : 1);
