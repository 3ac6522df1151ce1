// A PNG file written from pixels read a band of rows at a time. The canvas's own encoder tries
// every row filter on each row of the whole picture at once, which took 13 s for a long
// document (1,720 x 82,668 pixels); here the rows go unfiltered to the web view's zlib as the
// bands come, and no copy of the whole picture is ever held.

const SIGNATURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const RGB = 2;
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

function header(width: number, height: number, colourType: number): Uint8Array {
  const data = new Uint8Array(13);
  const view = new DataView(data.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  data.set([8, colourType, 0, 0, 0], 8);
  return data;
}

/** `count` rows of RGBA pixels (not premultiplied) from row `top` down, `width` * 4 bytes each. */
export type ReadRows = (top: number, count: number) => Uint8ClampedArray | Uint8Array;

/**
 * The rows of one picture in, a PNG file out. An opaque picture is written without its alpha
 * channel: a quarter less for zlib to compress, and the same pixels when read back.
 */
export class PngWriter {
  private readonly compressor = new CompressionStream('deflate');
  private readonly writer = this.compressor.writable.getWriter();
  private readonly compressed: Uint8Array[] = [];
  private readonly collecting: Promise<void>;
  private rowsWritten = 0;

  constructor(
    readonly width: number,
    readonly height: number,
    readonly opaque: boolean,
  ) {
    this.collecting = (async () => {
      const reader = this.compressor.readable.getReader();
      for (let read = await reader.read(); !read.done; read = await reader.read()) this.compressed.push(read.value);
    })();
  }

  /** The next rows of the picture, as `pngRows` made them. */
  async write(rows: Uint8Array<ArrayBuffer>): Promise<void> {
    const rowBytes = this.width * (this.opaque ? 3 : 4) + 1;
    this.rowsWritten += rows.length / rowBytes;
    if (rows.length % rowBytes !== 0 || this.rowsWritten > this.height) throw new Error('Unable to read the image export surface.');
    await this.writer.write(rows);
  }

  /** The whole file. */
  async finish(): Promise<Uint8Array<ArrayBuffer>> {
    if (this.rowsWritten < this.height) throw new Error('Unable to read the image export surface.');
    await this.writer.close();
    await this.collecting;
    const parts = [SIGNATURE, ...chunk('IHDR', header(this.width, this.height, this.opaque ? RGB : RGBA))];
    for (const data of this.compressed) parts.push(...chunk('IDAT', data));
    parts.push(...chunk('IEND', new Uint8Array(0)));
    const file = new Uint8Array(parts.reduce((length, part) => length + part.length, 0));
    let at = 0;
    for (const part of parts) {
      file.set(part, at);
      at += part.length;
    }
    return file;
  }

  abort(error: unknown): void {
    // Not awaited: the web view may leave an aborted stream's promises pending.
    this.writer.abort(error).catch(() => undefined);
    this.collecting.catch(() => undefined);
  }
}

/**
 * `count` rows of RGBA pixels as the file holds them, each behind its filter byte; without the
 * alpha channel for an opaque picture.
 */
export function pngRows(pixels: Uint8ClampedArray | Uint8Array, width: number, count: number, opaque: boolean): Uint8Array<ArrayBuffer> {
  if (pixels.length < count * width * 4) throw new Error('Unable to read the image export surface.');
  // Each row as it is (filter byte 0): on a document's flat colours and small text this
  // compresses better than predicting from the row above, and takes no arithmetic.
  return opaque ? rgbRows(pixels, width, count) : rgbaRows(pixels, width * 4, count);
}

function rgbaRows(pixels: Uint8ClampedArray | Uint8Array, stride: number, count: number): Uint8Array<ArrayBuffer> {
  // Through a plain byte view: from a clamped array the copy is four times slower in this engine.
  const bytes = new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.length);
  const rows = new Uint8Array(count * (stride + 1));
  for (let row = 0; row < count; row += 1) rows.set(bytes.subarray(row * stride, (row + 1) * stride), row * (stride + 1) + 1);
  return rows;
}

function rgbRows(pixels: Uint8ClampedArray | Uint8Array, width: number, count: number): Uint8Array<ArrayBuffer> {
  const rows = new Uint8Array(count * (width * 3 + 1));
  let to = 0;
  let from = 0;
  for (let row = 0; row < count; row += 1) {
    to += 1;
    for (const end = from + width * 4; from < end; from += 4, to += 3) {
      rows[to] = pixels[from]!;
      rows[to + 1] = pixels[from + 1]!;
      rows[to + 2] = pixels[from + 2]!;
    }
  }
  return rows;
}

/** The picture of `width` x `height` pixels as a PNG file, its rows read `band` at a time. */
export async function encodePng(
  width: number,
  height: number,
  band: number,
  readRows: ReadRows,
  opaque = false,
): Promise<Uint8Array<ArrayBuffer>> {
  const png = new PngWriter(width, height, opaque);
  try {
    for (let top = 0; top < height; top += band) {
      const count = Math.min(band, height - top);
      await png.write(pngRows(readRows(top, count), width, count, opaque));
    }
    return await png.finish();
  } catch (error) {
    png.abort(error);
    throw error;
  }
}

const BASE64 = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const PAD = 61;

/**
 * The file as a "data:image/png;base64," URL. Written here: the web view's file reader took
 * three to five times as long for a picture of 15 MB.
 */
export function pngDataUrl(file: Uint8Array): string {
  const prefix = new TextEncoder().encode('data:image/png;base64,');
  const text = new Uint8Array(prefix.length + Math.ceil(file.length / 3) * 4);
  text.set(prefix);
  let to = prefix.length;
  let from = 0;
  for (const whole = file.length - (file.length % 3); from < whole; from += 3, to += 4) {
    const bits = (file[from]! << 16) | (file[from + 1]! << 8) | file[from + 2]!;
    text[to] = BASE64[bits >>> 18]!;
    text[to + 1] = BASE64[(bits >>> 12) & 63]!;
    text[to + 2] = BASE64[(bits >>> 6) & 63]!;
    text[to + 3] = BASE64[bits & 63]!;
  }
  if (from < file.length) {
    const bits = (file[from]! << 16) | ((file[from + 1] ?? 0) << 8);
    text[to] = BASE64[bits >>> 18]!;
    text[to + 1] = BASE64[(bits >>> 12) & 63]!;
    text[to + 2] = from + 1 < file.length ? BASE64[(bits >>> 6) & 63]! : PAD;
    text[to + 3] = PAD;
  }
  return new TextDecoder('latin1').decode(text);
}
