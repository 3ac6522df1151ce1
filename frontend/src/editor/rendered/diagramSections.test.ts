// @vitest-environment jsdom
// Diagrams in static HTML (an agent's answer) are drawn in place once, or show why not with their source.
import { describe, expect, it, vi } from 'vitest';
import { markdownToHtml } from '../markdown';
import { hydrateMermaidSections } from './diagrams';

vi.mock('mermaid', () => ({
  default: {
    initialize: () => {},
    render: async (_id: string, code: string) => {
      await Promise.resolve();
      if (code.includes('broken')) throw new Error('Parse error on line 1');
      return { svg: '<svg xmlns="http://www.w3.org/2000/svg"><text>drawn</text></svg>' };
    },
  },
}));

describe('diagrams of an answer', () => {
  it('shows a status while drawing, then the drawing, once; a failure shows its text and the source', async () => {
    const root = document.createElement('div');
    root.innerHTML = markdownToHtml('```mermaid\ngraph TD\nA-->B\n```\n\n```mermaid\nbroken diagram\n```');
    const [good, bad] = root.querySelectorAll<HTMLElement>('section[data-mendrel-mermaid]');
    const done = hydrateMermaidSections(root);
    expect(good!.textContent).toBe('Rendering diagram...');
    await done;
    for (const section of [good!, bad!]) {
      expect(section.dataset.mermaidHydrated).toBe('true');
      expect(section.classList.contains('mendrel-mermaid-agent-block')).toBe(true);
    }
    expect(good!.querySelector('svg')?.textContent).toBe('drawn');
    expect(bad!.querySelector('.is-error')?.textContent).toBe('Mermaid render failed: Parse error on line 1');
    expect(bad!.querySelector('pre > code')?.textContent).toBe('broken diagram');
    // Drawn once: a second pass leaves the sections as they are.
    const drawn = good!.innerHTML;
    await hydrateMermaidSections(root);
    expect(good!.innerHTML).toBe(drawn);
  });
});
