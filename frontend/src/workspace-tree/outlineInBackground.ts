import { outlineSections, type OutlineSection } from './outline';
import type { OutlineRequest } from './outline.worker';

// Up to this size a document is outlined on the spot. Lexing takes up to 15 ms a kilobyte in
// the web view, so anything longer is handed to a worker.
const ON_THE_SPOT_CHARS = 2 * 1024;

let worker: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, (sections: OutlineSection[]) => void>();
// One text is lexed at a time (a long one takes seconds); of those that come meanwhile only
// the last waits, the ones before it are never lexed.
let lexing: OutlineRequest | null = null;
let queued: OutlineRequest | null = null;

function deliver(id: number, sections: OutlineSection[]): void {
  waiting.get(id)?.(sections);
  waiting.delete(id);
}

function send(target: Worker, request: OutlineRequest): void {
  if (lexing) {
    if (queued) waiting.delete(queued.id);
    queued = request;
    return;
  }
  lexing = request;
  target.postMessage(request);
}

function lexNext(target: Worker): void {
  lexing = null;
  const next = queued;
  queued = null;
  if (next && waiting.has(next.id)) send(target, next);
}

function outlineWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    const target = new Worker(new URL('./outline.worker.ts', import.meta.url), { type: 'module' });
    target.onmessage = ({ data }: MessageEvent<{ id: number; sections: OutlineSection[] }>) => {
      deliver(data.id, data.sections);
      lexNext(target);
    };
    // A worker that cannot run leaves its work, and what comes after, to this thread.
    target.onerror = () => {
      worker = null;
      for (const request of [lexing, queued]) {
        if (request) setTimeout(() => deliver(request.id, outlineSections(request.markdown, request.fallbackTitle)), 0);
      }
      lexing = queued = null;
    };
    worker = target;
  } catch {
    worker = null;
  }
  return worker;
}

/** The outline of a short text; null for a text too long to outline within a frame. */
export function outlineOnTheSpot(markdown: string, fallbackTitle: string): OutlineSection[] | null {
  return markdown.length <= ON_THE_SPOT_CHARS ? outlineSections(markdown, fallbackTitle) : null;
}

/**
 * Hands `done` the outline of the text: at once for a short text, from a worker for a long one
 * (on this thread if there is no worker). The returned function cancels the delivery.
 */
export function outlineOf(markdown: string, fallbackTitle: string, done: (sections: OutlineSection[]) => void): () => void {
  const short = outlineOnTheSpot(markdown, fallbackTitle);
  if (short) {
    done(short);
    return () => {};
  }
  const id = (nextId += 1);
  waiting.set(id, done);
  const target = outlineWorker();
  if (target) {
    send(target, { id, markdown, fallbackTitle });
  } else {
    setTimeout(() => deliver(id, outlineSections(markdown, fallbackTitle)), 0);
  }
  return () => waiting.delete(id);
}
