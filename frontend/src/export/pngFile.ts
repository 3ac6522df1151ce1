// A PNG file written from pixels read a band of rows at a time. The canvas's own encoder tries
// every row filter on each row of the whole picture at once, which took 13 s for a long
// document (1,720 x 82,668 pixels); here the rows go unfiltered to the web view's zlib as the
// bands come, and no copy of the whole picture is ever held.

const SIGNATURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const RGBA = 6;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let byte = 0; byte < 256; byte += 1) {
    let crc = byte;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
    table[byte] = crc >>> 0;
  }
  return table;
})();

function crc32(parts: Uint8Array[]): number {
  let crc = 0xffffffff;
  for (const part of parts)
    for (let index = 0; index < part.length; index += 1) crc = CRC_TABLE[(crc ^ part[index]!) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array[] {
  const head = new Uint8Array(8);
  const view = new DataView(head.buffer);
  view.setUint32(0, data.length);
  for (let index = 0; index < 4; index += 1) head[4 + index] = type.charCodeAt(index);
  const crc = new Uint8Array(4);
  new DataView(crc.buffer).setUint32(0, crc32([head.subarray(4), data]));
  return [head, data, crc];
}

function header(width: number, height: number): Uint8Array {
  const data = new Uint8Array(13);
  const view = new DataView(data.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  data.set([8, RGBA, 0, 0, 0], 8);
  return data;
}

/** `count` rows of RGBA pixels (not premultiplied) from row `top` down, `width` * 4 bytes each. */
export type ReadRows = (top: number, count: number) => Uint8ClampedArray | Uint8Array;

/** The picture of `width` x `height` pixels as a PNG file, its rows read `band` at a time. */
export async function encodePng(width: number, height: number, band: number, readRows: ReadRows): Promise<Blob> {
  const stride = width * 4;
  const compressor = new CompressionStream('deflate');
  const writer = compressor.writable.getWriter();
  const compressed: Uint8Array[] = [];
  const collecting = (async () => {
    const reader = compressor.readable.getReader();
    for (let read = await reader.read(); !read.done; read = await reader.read()) compressed.push(read.value);
  })();
  try {
    for (let top = 0; top < height; top += band) {
      const count = Math.min(band, height - top);
      const pixels = readRows(top, count);
      if (pixels.length < count * stride) throw new Error('Unable to read the image export surface.');
      // Each row as it is (filter byte 0): on a document's flat colours and small text this
      // compresses better than predicting from the row above, and takes no arithmetic.
      const rows = new Uint8Array(count * (stride + 1));
      for (let row = 0; row < count; row += 1) rows.set(pixels.subarray(row * stride, (row + 1) * stride), row * (stride + 1) + 1);
      await writer.write(rows);
    }
    await writer.close();
  } catch (error) {
    // Not awaited: the web view may leave an aborted stream's promises pending.
    writer.abort(error).catch(() => undefined);
    collecting.catch(() => undefined);
    throw error;
  }
  await collecting;
  const parts = [SIGNATURE, ...chunk('IHDR', header(width, height))];
  for (const data of compressed) parts.push(...chunk('IDAT', data));
  parts.push(...chunk('IEND', new Uint8Array(0)));
  return new Blob(parts as BlobPart[], { type: 'image/png' });
}
