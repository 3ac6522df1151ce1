// @vitest-environment jsdom
import { describe, expect, test, vi } from 'vitest';
import {
  convertEmbeddedHtml,
  convertMarkTags,
  convertTaskListItems,
  prepareMarkdownForPandoc,
  renderMermaidBlocks,
  replaceOutsideCodeFences,
} from './pandocMarkdown';
import { declaredSvgSize } from './svgToPng';

const prepareOutsideFences = (text: string, convert: (run: string) => string) => replaceOutsideCodeFences(text, convert);

describe('Markdown for pandoc', () => {
  test.each([
    ['a <mark class="x">hot\n  word</mark> b', 'a ==hot word== b'],
    ['<MARK></MARK>gone', 'gone'],
    ['<mark> <b>bold</b> </mark>', '==bold=='],
  ])('marks: %j', (input, expected) => {
    expect(convertMarkTags(input)).toBe(expected);
  });

  test('a mark inside a fence stays untouched, line ends are normalised', () => {
    const text = 'x <mark>a</mark>\r\n```html\n<mark>b</mark>\n```\r\n<mark>c</mark>';
    expect(prepareOutsideFences(text, convertMarkTags)).toBe('x ==a==\n```html\n<mark>b</mark>\n```\n==c==');
  });

  test('an unclosed fence keeps the rest of the text as code', () => {
    expect(prepareOutsideFences('<mark>a</mark>\n~~~\n<mark>b</mark>', convertMarkTags)).toBe('==a==\n~~~\n<mark>b</mark>');
  });

  test.each([
    ['1. [X] Done it', '☑ ~~Done it~~'],
    ['- [ ]', '☐'],
    ['* [] bare', '☐ bare'],
    ['intro\n- [x] a\n- [ ] b\nafter', 'intro\n\n☑ ~~a~~\n\n☐ b\n\nafter'],
    ['\t\t- [ ] deep', '   ☐ deep'],
    ['- plain item', '- plain item'],
  ])('task items: %j', (input, expected) => {
    expect(convertTaskListItems(input)).toBe(expected);
  });

  test.each([
    ['<audio controls src="media/a b.mp3"></audio>', '\n\n[Audio: a b.mp3](media/a%20b.mp3)\n\n'],
    ["<video src='v(1).mp4' title='A [clip]'></video>", '\n\n[A \\[clip\\]](v\\(1\\).mp4)\n\n'],
    ['<iframe aria-label="Map"></iframe>', '\n\nMap\n\n'],
    ['<iframe></iframe>', ''],
    ['<audio src="x&amp;y.mp3"></audio>', '\n\n[Audio: x&y.mp3](x&y.mp3)\n\n'],
    ['<details><summary></summary></details>', ''],
    ['<details>Only <b>body</b></details>', '\n\n**Details**\n\nOnly body\n\n'],
    ['<details><summary>Why *so*?</summary>\n\nBecause.\n</details>', '\n\n**Why \\*so\\*?**\n\nBecause.\n\n'],
  ])('embedded HTML: %j', (input, expected) => {
    expect(convertEmbeddedHtml(input)).toBe(expected);
  });

  test('two diagrams of which the first fails: fallback lines, then the second numbered 1', async () => {
    const renderMermaidSvg = vi.fn(async (source: string) => {
      if (source.includes('bad')) throw new Error('parse error');
      return '<svg/>';
    });
    const renderSvgToPng = vi.fn(async () => 'data:image/png;base64,AAAA');
    const markdown = '  ```mermaid\n  bad\n  ```\n\n~~~MMD\ngraph TD\n~~~\n\n```mermaid\n\n```\n\n```mermaid\nunclosed';
    const prepared = await renderMermaidBlocks(markdown, { renderMermaidSvg, renderSvgToPng });
    expect(prepared.markdown).toBe(
      [
        '  > Mermaid 图表导出时渲染失败，下面保留源代码。',
        '',
        '  ```text',
        '    bad',
        '  ```',
        '',
        '![](./mendrel-export-assets/mermaid-1.png)',
        '',
        '',
        '```mermaid',
        'unclosed',
      ].join('\n'),
    );
    expect(prepared.assets).toEqual([{ dataUrl: 'data:image/png;base64,AAAA', relativePath: 'mendrel-export-assets/mermaid-1.png' }]);
    expect(renderMermaidSvg).toHaveBeenCalledWith('graph TD');
  });

  test('the whole preparation leaves math and fenced code alone; each run is converted on its own', async () => {
    const renderers = { renderMermaidSvg: async () => '<svg/>', renderSvgToPng: async () => 'data:image/png;base64,AA' };
    const prepared = await prepareMarkdownForPandoc('$x^2$ <mark>hi</mark>\n- [x] t\n```\n- [x] t\n```', renderers);
    expect(prepared.markdown).toBe('$x^2$ ==hi==\n\n☑ ~~t~~\n```\n- [x] t\n```');
  });
});

describe('diagram picture size', () => {
  test.each([
    ['<svg width="3600" height="900"/>', { width: 1800, height: 450 }],
    ['<svg width="20" height="20"/>', { width: 64, height: 64 }],
    ['<svg width="100%" height="50" viewBox="0 0 300 100.5"/>', { width: 300, height: 101 }],
    ['<svg viewBox="0 0 10"/>', null],
    ['<svg/>', null],
  ])('%s', (svg, size) => {
    expect(declaredSvgSize(svg)).toEqual(size);
  });
});
