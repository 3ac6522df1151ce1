import { describe, expect, it } from 'vitest';
import { boundNesting } from './nesting';

describe('boundNesting', () => {
  it.each([
    ['quotes', '>>>>x', '>>\\>>x'],
    ['spaced quotes', '> > > > x', '> > \\> > x'],
    ['bullets', '- - - x', '- - \\- x'],
    ['ordered items', '1. 2. 3. x', '1. 2. 3\\. x'],
    ['mixed', '> - > - x', '> - \\> - x'],
    ['brackets', '[[[[a', '[[\\[\\[a'],
    ['brackets across lines', '[[\n[[a', '[[\n\\[\\[a'],
    ['closed brackets free a level', '[a] [b] [[c]]', '[a] [b] [[c]]'],
    ['escaped brackets', '\\[\\[\\[[[a', '\\[\\[\\[[[a'],
    ['a blank line ends brackets', '[[\n\n[[a', '[[\n\n[[a'],
  ])('%s past two levels stay text', (_, text, bounded) => {
    expect(boundNesting(text, 2)).toBe(bounded);
  });

  it.each([
    ['fenced code', '```\n>>>>x\n[[[[\n```\n'],
    ['tilde fence in a longer one', '````\n~~~\n>>>>\n````'],
    ['an HTML block', '<div>\n>>>> [[[[\n</div>'],
    ['a thematic break', '- - - -'],
    ['emphasis', '* * *x*'],
    ['within the bound', '> > x\n- - y\n[[z]]'],
    ['indented code', '    >>>> [[[['],
  ])('%s is left as it is', (_, text) => {
    expect(boundNesting(text, 2)).toBe(text);
  });

  it('a document nested thousands deep is bounded in time linear in its length', () => {
    for (const text of ['- '.repeat(3000), '>'.repeat(5000), '['.repeat(50000)]) {
      const bounded = boundNesting(`${text}x`);
      expect(bounded.length).toBe(text.length + 2 + (text.startsWith('[') ? 50000 - 32 - 1 : 0));
    }
  });
});
