#!/usr/bin/env node
// File: make-window-icon.mjs
// Draws the program's icon (a pale lavender rounded square, three stacked
// blue bars, a navy disc with a red centre at the lower right) and writes
// config/icons/window-icon.rgba (16x16, straight alpha), a PNG preview of it,
// and the bundle icons of config/desktop-icons/ (scaled with ImageMagick).
//   node tools/make-window-icon.mjs [--preview OUT.png]
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// The design in a 16-unit square; every shape is sampled per pixel.
const LAVENDER = [238, 236, 252];
const BARS = [
  { x0: 2, x1: 12, y0: 3, y1: 5, c: [92, 140, 230] },   // medium blue
  { x0: 2, x1: 12, y0: 6, y1: 8, c: [46, 94, 200] },
  { x0: 2, x1: 12, y0: 9, y1: 11, c: [28, 62, 150] },   // dark blue
];
const DISC = { cx: 11.5, cy: 11.5, r: 3.2, c: [22, 30, 72] };    // dark navy
const CENTRE = { r: 1.25, c: [222, 46, 52] };                    // red
const CORNER_RADIUS = 4;

function insideSquare(x, y) {
  const r = CORNER_RADIUS;
  const cx = Math.min(Math.max(x, r), 16 - r);
  const cy = Math.min(Math.max(y, r), 16 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// Colour at a point of the design, or null outside the square.
function colourAt(x, y) {
  if (!insideSquare(x, y)) return null;
  const d2 = (x - DISC.cx) ** 2 + (y - DISC.cy) ** 2;
  if (d2 <= CENTRE.r ** 2) return CENTRE.c;
  if (d2 <= DISC.r ** 2) return DISC.c;
  for (const b of BARS) {
    if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) return b.c;
  }
  return LAVENDER;
}

// Straight-alpha RGBA of a size x size rendering: alpha is the covered share,
// colour the mean of the covered samples only.
function render(size, samples) {
  const out = Buffer.alloc(size * size * 4);
  const unit = 16 / size;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let n = 0;
      const sum = [0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const c = colourAt((px + (sx + 0.5) / samples) * unit, (py + (sy + 0.5) / samples) * unit);
          if (!c) continue;
          n++;
          for (let k = 0; k < 3; k++) sum[k] += c[k];
        }
      }
      const o = (py * size + px) * 4;
      if (n > 0) for (let k = 0; k < 3; k++) out[o + k] = Math.round(sum[k] / n);
      out[o + 3] = Math.round((255 * n) / (samples * samples));
    }
  }
  return out;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(rgba, size) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// The small icon: four transparent corners, the rest of the outer ring visible.
const small = render(16, 8);
for (let i = 0; i < 16; i++) {
  for (const [x, y] of [[i, 0], [i, 15], [0, i], [15, i]]) {
    const a = small[(y * 16 + x) * 4 + 3];
    const corner = (x === 0 || x === 15) && (y === 0 || y === 15);
    if (corner ? a !== 0 : a === 0) throw new Error(`outer ring pixel ${x},${y} has alpha ${a}`);
  }
}
mkdirSync(join(root, 'config/icons'), { recursive: true });
writeFileSync(join(root, 'config/icons/window-icon.rgba'), small);
const previewAt = process.argv.indexOf('--preview');
const preview = previewAt > 0 ? process.argv[previewAt + 1] : join(tmpdir(), 'window-icon-preview.png');
writeFileSync(preview, png(small, 16));

// Bundle icons from one large rendering.
const icons = join(root, 'config/desktop-icons');
mkdirSync(icons, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'ov-icon-'));
try {
  const big = join(work, 'icon-512.png');
  writeFileSync(big, png(render(512, 4), 512));
  const scale = (size, name) =>
    execFileSync('convert', [big, '-filter', 'Lanczos', '-resize', `${size}x${size}`, '-strip',
      `PNG32:${join(icons, name)}`]);
  scale(32, '32x32.png');
  scale(128, '128x128.png');
  scale(256, '128x128@2x.png');
  scale(512, 'icon.png');
  execFileSync('convert', [big, '-define', 'icon:auto-resize=256,128,64,48,32,16',
    join(icons, 'icon.ico')]);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`wrote config/icons/window-icon.rgba, ${preview} and config/desktop-icons/`);
