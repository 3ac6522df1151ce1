// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { markdownToHtml, markdownToPlainText } from './html';

describe('markdownToHtml', () => {
  test.each([
    ['a ==word== b', '<mark>word</mark>'],
    ['`==x==`', '<code>==x==</code>'],
    ['$x^2$ here', 'data-type="inline-math"'],
    ['$$\nE=mc^2\n$$', 'data-type="block-math"'],
    ['| a | b |\n|---|---|\n| 1 | 2 |', '<div class="markdown-table-wrapper"><table>'],
    ['See[^a].\n\n[^a]: Note', 'id="mendrel-fnref-a" class="footnote-ref" data-footnote-ref="true"'],
  ])('%s', (markdown, expected) => {
    expect(markdownToHtml(markdown)).toContain(expected);
  });

  test.each([
    ['a ===word=== b', '<mark>'],
    ['It costs $5 and $6 today', 'data-type'],
    ['\\$x$ is not math', 'data-type'],
    ['$$\nno closing line', 'data-type'],
    ['<img src=x onerror="alert(1)">', 'onerror'],
  ])('%s', (markdown, absent) => {
    expect(markdownToHtml(markdown)).not.toContain(absent);
  });
});

describe('markdownToPlainText', () => {
  test.each([
    ['', ''],
    ['# Title\n\nSome **bold** [link](https://a.example) and ![alt](a.png)', 'Title\n\nSome bold link and alt'],
    ['| a | b |\n|---|---|\n| 1 | 2 |', 'a\tb\n1\t2'],
    ['- one\n- two', 'one\ntwo'],
    ['```js\nlet a = 1;\n```', 'let a = 1;'],
  ])('%j', (markdown, expected) => {
    expect(markdownToPlainText(markdown)).toBe(expected);
  });
});
