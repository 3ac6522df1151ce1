import { describe, expect, it } from 'vitest';
import { nextActiveHeading, outlineSections } from './outline';

describe('outline sections', () => {
  it.each<[string, string, Array<[string, number, string]>]>([
    [
      'same words at two levels',
      '# Hello World\n\n## Hello World\n',
      [
        ['hello-world-0', 1, 'Hello World'],
        ['hello-world-1', 2, 'Hello World'],
      ],
    ],
    [
      'punctuation only',
      '# Intro\n\n## ?!\n',
      [
        ['intro-0', 1, 'Intro'],
        ['heading-1', 2, '?!'],
      ],
    ],
    ['Chinese ideographs kept', '# 第一章 开始\n', [['第一章-开始-0', 1, '第一章 开始']]],
    ['inline markup flattened', '## **Bold** and `code`\n', [['bold-and-code-0', 2, 'Bold and code']]],
    ['escaped characters', '# 1\\. Start\n', [['1-start-0', 1, '1. Start']]],
    ['setext heading', 'Title\n=====\n', [['title-0', 1, 'Title']]],
    ['HTML heading with a line break', '<h3>One<br/>Two</h3>\n', [['one-two-0', 3, 'One Two']]],
    ['empty HTML heading skipped', '<h2>  </h2>\n\n# Real\n', [['real-0', 1, 'Real']]],
    [
      'headings inside lists and quotes',
      '- item\n\n  ## Nested\n\n> # Quoted\n',
      [
        ['nested-0', 2, 'Nested'],
        ['quoted-1', 1, 'Quoted'],
      ],
    ],
    ['no fenced code heading', '```\n# not a heading\n```\n', [['document', 1, 'notes.md']]],
  ])('%s', (_, markdown, expected) => {
    expect(outlineSections(markdown, 'notes.md').map((section) => [section.id, section.level, section.title])).toEqual(expected);
  });

  it.each<[string, string, string[]]>([
    ['top-level headings and setext', 'intro\n\n  # One\n\nTwo\n===\n', ['# One', 'Two']],
    ['nested in a list and a quote', '- Nested here\n\n  ## Nested\n\n> # Quoted\n', ['## Nested', '# Quoted']],
    ['title met earlier in another block', 'Quoted text\n\n> Quoted\n> ===\n', ['Quoted\n> ===']],
    ['HTML heading', 'text\n\n<h2>Raw</h2>\n', ['<h2>Raw</h2>']],
    ['Windows line breaks', '# A\r\n\r\nbody\r\n\r\n## B\r\n', ['# A', '## B']],
  ])('finds where each heading starts: %s', (_, markdown, starts) => {
    const sections = outlineSections(markdown, 'x');
    expect(sections.map((section, index) => markdown.slice(section.offset, section.offset + starts[index].length))).toEqual(starts);
  });

  it('keeps the active heading while it exists, and restarts on another document', () => {
    const sections = outlineSections('# A\n\n# B\n', 'x');
    expect(nextActiveHeading(sections, 'b-1', false)).toBe('b-1');
    expect(nextActiveHeading(sections, 'b-1', true)).toBe('a-0');
    expect(nextActiveHeading(sections, 'gone-3', false)).toBe('a-0');
  });
});
