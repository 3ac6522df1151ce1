// The pixels of an 8-bit, non-interlaced RGB or RGBA PNG file (what a canvas and the export
// write), as RGBA; a file missing rows is an error.
import { inflateSync } from 'node:zlib';

export function pngPixels(bytes) {
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  if (bytes[24] !== 8 || (bytes[25] !== 2 && bytes[25] !== 6) || bytes[28] !== 0) throw new Error('not an 8-bit RGB(A) PNG');
  const channels = bytes[25] === 6 ? 4 : 3;
  const parts = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(bytes.subarray(at + 8, at + 8 + length));
    at += length + 12;
  }
  const raw = inflateSync(Buffer.concat(parts));
  const stride = width * channels;
  if (raw.length !== height * (stride + 1)) throw new Error(`${raw.length} bytes of rows, not ${height * (stride + 1)}`);
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const from = y * (stride + 1) + 1;
    const to = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? rows[to + x - channels] : 0;
      const up = y > 0 ? rows[to - stride + x] : 0;
      const corner = y > 0 && x >= channels ? rows[to - stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const guess = left + up - corner;
        const [toLeft, toUp, toCorner] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - corner)];
        predicted = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      } else if (filter !== 0) throw new Error(`row ${y}: filter ${filter}`);
      rows[to + x] = (raw[from + x] + predicted) & 0xff;
    }
  }
  const rgba = channels === 4 ? rows : Buffer.alloc(width * height * 4, 255);
  if (channels === 3) for (let pixel = 0; pixel < width * height; pixel += 1) rows.copy(rgba, pixel * 4, pixel * 3, pixel * 3 + 3);
  return {
    width,
    height,
    rgba,
    at: (x, y) => [...rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)],
    // How many pixels differ from another picture's (every pixel when the sizes differ).
    differingPixels(other) {
      if (other.width !== width || other.height !== height) return width * height;
      let count = 0;
      for (let at = 0; at < rgba.length; at += 4) if (rgba.readUInt32LE(at) !== other.rgba.readUInt32LE(at)) count += 1;
      return count;
    },
  };
}
