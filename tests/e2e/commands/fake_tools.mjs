// File: fake_tools.mjs
// Fake "which" and "spd-say" for the speech tests: a folder to put first on
// PATH whose tools append their argument lists to a log, one call a line,
// arguments separated by U+001F. "which" finds only tools of that folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const RECORD = 'log="$OV_TOOL_LOG"; { printf "%s" "$(basename "$0")"; for a in "$@"; do printf "\\037%s" "$a"; done; printf "\\n"; } >> "$log"';

export function fakeSpeechTools({ withSpdSay }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-tools-'));
  const log = path.join(dir, 'calls.log');
  fs.writeFileSync(log, '');
  const write = (name, body) => fs.writeFileSync(path.join(dir, name), `#!/bin/sh\n${RECORD}\n${body}\n`, { mode: 0o755 });
  write('which', '[ -x "$(dirname "$0")/$1" ]');
  if (withSpdSay) write('spd-say', 'exit 0');
  return {
    dir,
    env: { PATH: `${dir}:${process.env.PATH}`, OV_TOOL_LOG: log },
    calls: () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => l.split('\x1f')),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// Pids of processes whose argument list contains `arg` (and, given `home`,
// whose HOME is that folder).
export function pidsWithArgument(arg, { home } = {}) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (!argv.includes(arg)) continue;
      // Another test run at once has processes with the same arguments.
      if (home && !fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue;
      out.push({ pid: Number(entry), argv: argv.filter(Boolean) });
    } catch {
      // gone
    }
  }
  return out;
}
