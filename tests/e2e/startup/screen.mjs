// File: screen.mjs
// What a user sees on the virtual display, for the startup tests: the main
// window, the text of the page it shows (copied as a user would copy it),
// dialogs by title, keys sent to a window, and the web processes of a run.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

export function x(display, cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', env: { ...process.env, DISPLAY: display }, timeout: 10000 });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// The ids of the visible windows titled exactly `title` (a regular expression's text).
export function windowsNamed(display, title) {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
  return (r.stdout || '').split('\n').filter(Boolean);
}

// The main window of an English run, or null while there is none.
export function mainWindow(display) {
  const ids = windowsNamed(display, 'Quorilan');
  return ids.length === 1 ? ids[0] : null;
}

// The page's text as the user can copy it: click the page away from any
// button, select all, copy, read the clipboard. Empty when nothing came.
export function copiedPageText(display, win) {
  try {
    x(display, 'xdotool', ['windowactivate', '--sync', win]);
    x(display, 'xdotool', ['mousemove', '--window', win, '6', '6', 'click', '1']);
    x(display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'ctrl+c']);
  } catch {
    return '';
  }
  const r = spawnSync('xclip', ['-display', display, '-selection', 'clipboard', '-t', 'UTF8_STRING', '-o'],
    { encoding: 'utf8', timeout: 5000 });
  return r.status === 0 ? r.stdout : '';
}

// Keys sent to the window `win` once it has the focus.
export function sendKeys(display, win, ...keys) {
  x(display, 'xdotool', ['windowactivate', '--sync', win]);
  x(display, 'xdotool', ['key', '--clearmodifiers', ...keys]);
}

// The pids of `pid`'s descendants whose command name starts with `name`.
export function descendants(pid, name) {
  const parent = new Map();
  const comm = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const m = /^\d+ \((.*)\) \S+ (\d+)/s.exec(stat);
      if (!m) continue;
      comm.set(Number(entry), m[1]);
      parent.set(Number(entry), Number(m[2]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  for (const [p, c] of comm) {
    if (!c.startsWith(name)) continue;
    for (let up = parent.get(p); up; up = parent.get(up)) {
      if (up === pid) {
        out.push(p);
        break;
      }
    }
  }
  return out;
}
