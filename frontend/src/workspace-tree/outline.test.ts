import { describe, expect, it } from 'vitest';
import { nextActiveHeading, outlineSections } from './outline';

describe('outline sections', () => {
  it.each<[string, string, Array<[string, number, string]>]>([
    ['same words at two levels', '# Hello World\n\n## Hello World\n', [['hello-world-0', 1, 'Hello World'], ['hello-world-1', 2, 'Hello World']]],
    ['punctuation only', '# Intro\n\n## ?!\n', [['intro-0', 1, 'Intro'], ['heading-1', 2, '?!']]],
    ['Chinese ideographs kept', '# 第一章 开始\n', [['第一章-开始-0', 1, '第一章 开始']]],
    ['inline markup flattened', '## **Bold** and `code`\n', [['bold-and-code-0', 2, 'Bold and code']]],
    ['escaped characters', '# 1\\. Start\n', [['1-start-0', 1, '1. Start']]],
    ['setext heading', 'Title\n=====\n', [['title-0', 1, 'Title']]],
    ['HTML heading with a line break', '<h3>One<br/>Two</h3>\n', [['one-two-0', 3, 'One Two']]],
    ['empty HTML heading skipped', '<h2>  </h2>\n\n# Real\n', [['real-0', 1, 'Real']]],
    ['headings inside lists and quotes', '- item\n\n  ## Nested\n\n> # Quoted\n', [['nested-0', 2, 'Nested'], ['quoted-1', 1, 'Quoted']]],
    ['no fenced code heading', '```\n# not a heading\n```\n', [['document', 1, 'notes.md']]],
  ])('%s', (_, markdown, expected) => {
    expect(outlineSections(markdown, 'notes.md').map((section) => [section.id, section.level, section.title])).toEqual(expected);
  });

  it('keeps the active heading while it exists, and restarts on another document', () => {
    const sections = outlineSections('# A\n\n# B\n', 'x');
    expect(nextActiveHeading(sections, 'b-1', false)).toBe('b-1');
    expect(nextActiveHeading(sections, 'b-1', true)).toBe('a-0');
    expect(nextActiveHeading(sections, 'gone-3', false)).toBe('a-0');
  });
});
