// Draws the product logo (405 x 394, RGBA PNG): a bronze aperture ring with
// six blades around a dark centre. Run once; the PNG is committed.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';

const W = 405, H = 394, SS = 4;
const cx = W / 2, cy = H / 2, R = 190, r = 150, hole = 62;
const bronze = [194, 154, 98], light = [214, 178, 127];

function sample(x, y) {
  const dx = x - cx, dy = y - cy, d = Math.hypot(dx, dy);
  if (d > R) return null;
  if (d > r) return bronze;
  if (d < hole) return null;
  // Six blades: a pixel is on a blade when its angle, bent by the radius, falls in alternate sectors.
  const a = Math.atan2(dy, dx) + (d - hole) / (r - hole) * 0.9;
  const sector = Math.floor(((a / (Math.PI * 2)) * 6 + 60) % 6);
  return sector % 2 === 0 ? light : bronze;
}

const raw = Buffer.alloc((W * 4 + 1) * H);
for (let y = 0; y < H; y++) {
  raw[y * (W * 4 + 1)] = 0;
  for (let x = 0; x < W; x++) {
    let rs = 0, gs = 0, bs = 0, n = 0;
    for (let i = 0; i < SS; i++) for (let j = 0; j < SS; j++) {
      const c = sample(x + (i + 0.5) / SS, y + (j + 0.5) / SS);
      if (c) { rs += c[0]; gs += c[1]; bs += c[2]; n++; }
    }
    const o = y * (W * 4 + 1) + 1 + x * 4;
    if (n) { raw[o] = rs / n; raw[o + 1] = gs / n; raw[o + 2] = bs / n; raw[o + 3] = (255 * n) / (SS * SS); }
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
const chunk = (type, data) => {
  const t = Buffer.from(type), len = Buffer.alloc(4), sum = Buffer.alloc(4);
  len.writeUInt32BE(data.length); sum.writeUInt32BE(crc(Buffer.concat([t, data])));
  return Buffer.concat([len, t, data, sum]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(W, 0); ihdr.writeUInt32BE(H, 4); ihdr[8] = 8; ihdr[9] = 6;
writeFileSync(new URL('../public/logo.png', import.meta.url), Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
]));
