// The PNG file read back with zlib: valid chunks, the picture's size and every pixel, whatever
// the bands the rows were read in, with or without the alpha channel.
import { crc32, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { encodePng, pngDataUrl } from './pngFile';

function chunksOf(file: Buffer) {
  const chunks: { type: string; data: Buffer }[] = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const typed = file.subarray(at + 4, at + 8 + length);
    expect(file.readUInt32BE(at + 8 + length), 'the chunk checksum').toBe(crc32(typed));
    chunks.push({ type: typed.subarray(0, 4).toString('latin1'), data: typed.subarray(4) });
    at += length + 12;
  }
  return chunks;
}

// The rows as the file holds them, each behind its filter byte (the writer filters none).
function pixelsOf(file: Buffer, width: number, height: number, channels: number): Buffer {
  const raw = inflateSync(
    Buffer.concat(
      chunksOf(file)
        .filter((chunk) => chunk.type === 'IDAT')
        .map((chunk) => chunk.data),
    ),
  );
  const stride = width * channels;
  expect(raw.length).toBe(height * (stride + 1));
  const rows = Array.from({ length: height }, (_, row) => raw.subarray(row * (stride + 1), (row + 1) * (stride + 1)));
  expect(rows.map((row) => row[0])).toEqual(rows.map(() => 0));
  return Buffer.concat(rows.map((row) => row.subarray(1)));
}

const seeded = (length: number) => Uint8ClampedArray.from({ length }, (_, index) => (index * 7919 + (index >> 5) * 31) % 256);

describe('encodePng', () => {
  it.each([
    ['one band', 5, 3, 8, false],
    ['bands of two rows, the last one short', 5, 7, 2, false],
    ['one row per band', 1, 4, 1, false],
    ['opaque, without the alpha channel', 5, 7, 2, true],
  ])('%s: the file decodes to the picture read', async (_, width, height, band, opaque) => {
    const picture = seeded(width * height * 4);
    if (opaque) for (let alpha = 3; alpha < picture.length; alpha += 4) picture[alpha] = 255;
    const reads: [number, number][] = [];
    const png = await encodePng(
      width,
      height,
      band,
      (top, count) => {
        reads.push([top, count]);
        return picture.slice(top * width * 4, (top + count) * width * 4);
      },
      opaque,
    );
    const file = Buffer.from(png);
    expect(file.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    const chunks = chunksOf(file);
    expect(chunks[0]!.type).toBe('IHDR');
    expect([chunks[0]!.data.readUInt32BE(0), chunks[0]!.data.readUInt32BE(4), ...chunks[0]!.data.subarray(8)]).toEqual([
      width,
      height,
      8,
      opaque ? 2 : 6,
      0,
      0,
      0,
    ]);
    expect(chunks.at(-1)).toEqual({ type: 'IEND', data: Buffer.alloc(0) });
    const expected = opaque ? Buffer.from(picture.filter((_, index) => index % 4 !== 3)) : Buffer.from(picture);
    expect(pixelsOf(file, width, height, opaque ? 3 : 4)).toEqual(expected);
    expect(reads.reduce((rows, [, count]) => rows + count, 0)).toBe(height);
  });

  it('fails when a band comes back short', async () => {
    await expect(encodePng(2, 4, 2, (top, count) => new Uint8ClampedArray(top === 0 ? count * 8 : 8))).rejects.toThrow(
      'Unable to read the image export surface.',
    );
  });
});

describe('pngDataUrl', () => {
  it.each([0, 1, 2, 3, 4, 5, 1000])('%i bytes: the standard Base64 of the file, padded', (length) => {
    const file = Uint8Array.from({ length }, (_, index) => (index * 151 + 7) % 256);
    expect(pngDataUrl(file)).toBe(`data:image/png;base64,${Buffer.from(file).toString('base64')}`);
  });
});
