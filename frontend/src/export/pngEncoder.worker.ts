// Compresses an export's picture away from the page's thread, so the page draws the next band
// of rows while zlib works on the last one, and makes the file's data URL here too.
import { PngWriter, pngDataUrl, pngRows } from './pngFile';

export type PngEncoderRequest =
  | { kind: 'start'; width: number; height: number; opaque: boolean }
  | { kind: 'rows'; pixels: Uint8ClampedArray | Uint8Array; count: number }
  | { kind: 'finish' };

export type PngEncoderAnswer = { kind: 'written' } | { kind: 'done'; dataUrl: string } | { kind: 'failed'; message: string };

let png: PngWriter | null = null;
// Messages are handled one after the other: rows are written in the order they came.
let queue = Promise.resolve();

async function handle(request: PngEncoderRequest): Promise<PngEncoderAnswer | null> {
  if (request.kind === 'start') {
    png = new PngWriter(request.width, request.height, request.opaque);
    return null;
  }
  if (!png) throw new Error('Unable to prepare the image export surface.');
  if (request.kind === 'rows') {
    await png.write(pngRows(request.pixels, png.width, request.count, png.opaque));
    return { kind: 'written' };
  }
  return { kind: 'done', dataUrl: pngDataUrl(await png.finish()) };
}

self.onmessage = ({ data }: MessageEvent<PngEncoderRequest>) => {
  queue = queue.then(async () => {
    try {
      const answer = await handle(data);
      if (answer) self.postMessage(answer);
    } catch (error) {
      png?.abort(error);
      png = null;
      self.postMessage({ kind: 'failed', message: error instanceof Error ? error.message : String(error) } satisfies PngEncoderAnswer);
    }
  });
};
