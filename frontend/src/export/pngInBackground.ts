// An export's picture encoded by a worker while the page draws it: each band of rows is handed
// over (not copied) as soon as it is read, and the file comes back as a data URL.
import type { PngEncoderAnswer, PngEncoderRequest } from './pngEncoder.worker';
import { encodePng, pngDataUrl, type ReadRows } from './pngFile';

// Bands read ahead of the worker: enough to keep it busy, few enough to bound what waits.
const BANDS_AHEAD = 3;

/** A worker for one picture, started ahead so that it has loaded by the time the rows come. */
export class PngEncoder {
  private readonly worker: Worker | null;

  constructor() {
    try {
      this.worker = new Worker(new URL('./pngEncoder.worker.ts', import.meta.url), { type: 'module' });
    } catch {
      this.worker = null;
    }
  }

  /** The picture of `width` x `height` pixels as a PNG data URL, its rows read `band` at a time. */
  async encode(width: number, height: number, band: number, readRows: ReadRows, opaque: boolean): Promise<string> {
    const worker = this.worker;
    if (!worker) return pngDataUrl(await encodePng(width, height, band, readRows, opaque));
    let waiting = 0;
    let roomMade = () => {};
    const done = new Promise<string>((resolve, reject) => {
      worker.onmessage = ({ data }: MessageEvent<PngEncoderAnswer>) => {
        if (data.kind === 'written') {
          waiting -= 1;
          roomMade();
        } else if (data.kind === 'done') {
          resolve(data.dataUrl);
        } else {
          reject(new Error(data.message));
        }
      };
      worker.onerror = () => reject(new Error('Unable to encode the image export.'));
    });
    done.catch(() => undefined);
    const send = (request: PngEncoderRequest, transfer: Transferable[] = []) => worker.postMessage(request, transfer);
    send({ kind: 'start', width, height, opaque });
    for (let top = 0; top < height; top += band) {
      while (waiting >= BANDS_AHEAD) await Promise.race([new Promise<void>((resolve) => (roomMade = resolve)), done]);
      const count = Math.min(band, height - top);
      const pixels = readRows(top, count);
      waiting += 1;
      send({ kind: 'rows', pixels, count }, [pixels.buffer as ArrayBuffer]);
    }
    send({ kind: 'finish' });
    return await done;
  }

  close(): void {
    this.worker?.terminate();
  }
}
