// Clicks on links inside the editor: a plain click only places the cursor; footnote anchors
// scroll to their target; with Ctrl or Cmd, web, mail and telephone links go to the owner.
import type { EditorProps } from '@tiptap/pm/view';
import type { EditorServices } from './services';

const EXTERNAL = /^(?:https?|mailto|tel):/i;

/** The element an in-document anchor names inside `root`, or null. */
export function anchorTarget(root: HTMLElement, href: string): HTMLElement | null {
  let id = href.slice(1);
  try {
    id = decodeURIComponent(id);
  } catch {
    // A malformed anchor is looked up as written.
  }
  const reference = /^mendrel-fnref-(.+)$/.exec(id);
  if (reference) return root.querySelector<HTMLElement>(`a[href="#mendrel-fn-${CSS.escape(reference[1]!)}"]`);
  return root.querySelector<HTMLElement>(`#${CSS.escape(id)}`);
}

export function linkClicks(services: () => EditorServices): EditorProps {
  return {
    handleDOMEvents: {
      click: (view, event) => {
        const link = (event.target as HTMLElement | null)?.closest?.('a[href]');
        if (!link || !view.dom.contains(link)) return false;
        const href = link.getAttribute('href') ?? '';
        const footnote = /^#mendrel-fn(?:ref)?-/.test(href);
        const modified = (event.ctrlKey || event.metaKey) && event.button === 0;
        // Never let the web view follow a link out of the page.
        event.preventDefault();
        if (footnote || (modified && href.startsWith('#'))) {
          anchorTarget(view.dom, href)?.scrollIntoView({ behavior: 'smooth', block: 'center' });
          return footnote;
        }
        if (modified && EXTERNAL.test(href)) {
          services().onOpenExternalLink?.(href);
          return true;
        }
        return false;
      },
    },
  };
}
