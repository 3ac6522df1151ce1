// @vitest-environment jsdom
import { DOMSerializer } from '@tiptap/pm/model';
import { describe, expect, it } from 'vitest';
import { markdownToDocument } from './index';
import { dialectSchema } from './schema';
import { sanitizeHtml } from './sanitize';

const REMOTE = 'allow-scripts allow-same-origin allow-popups allow-presentation';

/** The frame the editor draws for a node with this src: its src and sandbox attributes. */
function drawnFrame(src: string): { src: string | null; sandbox: string | null } {
  const node = dialectSchema.nodes.mendrelIframe!.create({ src });
  const frame = DOMSerializer.fromSchema(dialectSchema).serializeNode(node, { document }) as HTMLElement;
  return { src: frame.getAttribute('src'), sandbox: frame.getAttribute('sandbox') };
}

// [src as the document has it, src the frame loads, its sandbox]
const frames: [string, string | null, string][] = [
  ['https://www.youtube-nocookie.com/embed/abc', 'https://www.youtube-nocookie.com/embed/abc', REMOTE],
  ['HTTPS://example.com/', 'HTTPS://example.com/', REMOTE],
  ['http://example.com/', 'http://example.com/', ''],
  ['java\tscript:parent.x()', null, ''],
  ['java\nscript:parent.x()', null, ''],
  ['\u0001javascript:parent.x()', null, ''],
  ['\u0000 javascript:parent.x()', null, ''],
  ['JAVASCRIPT:parent.x()', null, ''],
  ['data:text/html,<script>parent.x()</script>', 'data:text/html,<script>parent.x()</script>', ''],
  ['about:srcdoc', 'about:srcdoc', ''],
  ['mendrel://localhost/index.html', 'mendrel://localhost/index.html', ''],
  ['index.html', null, ''],
  ['/index.html', null, ''],
  ['//evil.example/x', null, ''],
];

describe('frames', () => {
  it.each(frames)('%j loads %j with sandbox %j', (src, loaded, sandbox) => {
    expect(drawnFrame(src)).toEqual({ src: loaded, sandbox });
    expect(sanitizeHtml(`<iframe src="${src.replace(/"/g, '&quot;')}"></iframe>`)).toContain(`sandbox="${sandbox}"`);
  });

  it.each(['java\tscript:parent.x()', '\u0001javascript:parent.x()', 'JAVASCRIPT:parent.x()'])(
    'a document frame of %j is no frame node',
    (src) => {
      const doc = markdownToDocument(`<iframe src="${src}" width="10"></iframe>`, 'editor-initial-content');
      expect(doc.firstChild?.type.name).not.toBe('mendrelIframe');
    },
  );
});
