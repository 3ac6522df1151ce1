// @vitest-environment jsdom
// An export of a long document the rendered editor shows holds every block as the editor draws
// it, not the plain-text stand-ins the editor keeps for blocks away from the view.
import { describe, expect, it } from 'vitest';
import { captureExportHtml } from './capture';
import { editorWith } from '../editor/rendered/testEditor';
import { BoundedPage } from '../editor/rendered/boundedPage';

const PATH = '/notes/long.md';
const MARKDOWN = Array.from({ length: 900 }, (_, index) => `Block ${index} with *some* words.`).join('\n\n');

describe('capturing the open editor', () => {
  it('draws a long document whole, without stand-ins', async () => {
    const editor = editorWith(MARKDOWN, [BoundedPage]);
    const root = editor.view.dom.parentElement!;
    root.classList.add('mendrel-editor');
    root.setAttribute('data-file-path', PATH);
    expect(root.querySelectorAll('.mendrel-bounded-stand-in').length).toBeGreaterThan(800);
    const body = await captureExportHtml(MARKDOWN, PATH, async () => null, true);
    expect(body).not.toContain('mendrel-bounded-stand-in');
    expect(body!.match(/<em>some<\/em>/g)?.length).toBe(900);
  }, 60_000);
});
