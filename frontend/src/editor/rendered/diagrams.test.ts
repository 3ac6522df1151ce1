// @vitest-environment jsdom
// A diagram drawn once is not drawn again for the same source and theme (an export draws every
// diagram the editor has shown), and every copy carries an id of its own.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderMermaidSvg } from './diagrams';

const drawn: string[] = [];

vi.mock('mermaid', () => ({
  default: {
    initialize: () => {},
    render: async (id: string, code: string) => {
      drawn.push(code);
      await Promise.resolve();
      if (code.includes('broken')) throw new Error('Parse error on line 1');
      return {
        svg: `<svg xmlns="http://www.w3.org/2000/svg" id="${id}"><style>#${id} .node { fill: red; }</style><text>${code}</text></svg>`,
      };
    },
  },
}));

const idOf = (svg: string) => /id="([^"]+)"/.exec(svg)![1]!;

afterEach(() => {
  drawn.length = 0;
  document.documentElement.removeAttribute('data-theme');
});

describe('renderMermaidSvg', () => {
  it('draws a source once per theme; each copy has its own id, its styles following it', async () => {
    const [first, second] = await Promise.all([renderMermaidSvg('graph TD\n  A --> B'), renderMermaidSvg('graph TD\n  A --> B')]);
    const third = await renderMermaidSvg('graph TD\n  A --> B');
    expect(drawn).toEqual(['graph TD\n  A --> B']);
    const ids = [first, second, third].map(idOf);
    expect(new Set(ids).size).toBe(3);
    for (const [index, svg] of [first, second, third].entries()) expect(svg).toContain(`#${ids[index]} .node`);
    document.documentElement.setAttribute('data-theme', 'dark');
    await renderMermaidSvg('graph TD\n  A --> B');
    expect(drawn).toHaveLength(2);
  });

  it('does not keep a failure: the source is tried again', async () => {
    await expect(renderMermaidSvg('graph broken')).rejects.toThrow('Parse error');
    await expect(renderMermaidSvg('graph broken')).rejects.toThrow('Parse error');
    expect(drawn).toEqual(['graph broken', 'graph broken']);
  });
});
