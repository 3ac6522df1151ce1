// @vitest-environment jsdom
// Media references in an opened document resolve to the URLs they are shown through, which is no edit.
import { describe, expect, it } from 'vitest';
import { serializeEditorMarkdown } from '../markdown';
import { guessMimeType, hydrateEditorAssets } from './mediaIntake';
import { editorWith } from './testEditor';

describe('resolving media references', () => {
  it('resolves an image inside a paragraph and a video block, without changing the Markdown', async () => {
    const markdown = 'See ![shape](./a.assets/shape.png) here.\n\n<video src="./a.assets/clip.mp4" controls></video>\n\nEnd.';
    const current = editorWith(markdown);
    const before = serializeEditorMarkdown(current.state.doc);
    const asked: string[] = [];
    const media = {
      saveAsset: () => Promise.reject(new Error('not used')),
      importAssetFromPath: () => Promise.reject(new Error('not used')),
      resolveAsset: (_documentPath: string, assetPath: string) => {
        asked.push(assetPath);
        return Promise.resolve({
          assetPath,
          byteSize: 1,
          exists: true,
          fileName: assetPath.split('/').pop() ?? '',
          isExternal: false,
          mimeType: guessMimeType(assetPath),
          url: `http://asset/${assetPath}`,
        });
      },
    };
    await hydrateEditorAssets(current, { filePath: '/notes/a.md', media });
    const resolved: string[] = [];
    current.state.doc.descendants((node) => {
      if (node.attrs.resolvedSrc) resolved.push(node.attrs.resolvedSrc as string);
    });
    expect(asked.sort()).toEqual(['./a.assets/clip.mp4', './a.assets/shape.png']);
    expect(resolved.sort()).toEqual(['http://asset/./a.assets/clip.mp4', 'http://asset/./a.assets/shape.png']);
    expect(serializeEditorMarkdown(current.state.doc)).toBe(before);
  });
});
