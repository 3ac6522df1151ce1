// HTML blocks (callouts, footnotes, details and other HTML kept from the document), shown as
// their sanitised HTML and not edited in place.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';
import { sanitizeHtml } from '../markdown';

function kindOf(html: string): string | null {
  if (/data-mendrel-callout/.test(html)) return 'callout';
  if (/data-mendrel-footnotes/.test(html)) return 'footnotes';
  if (/<details\b/i.test(html)) return 'details';
  return null;
}

class HtmlBlockView implements NodeView {
  dom: HTMLElement;

  constructor(private node: PmNode) {
    this.dom = document.createElement('section');
    this.dom.contentEditable = 'false';
    this.dom.dataset.mendrelHtmlBlock = 'true';
    this.render();
  }

  private render(): void {
    const html = this.node.attrs.html as string;
    const kind = kindOf(html);
    this.dom.className = kind ? `mendrel-html-block mendrel-html-block--${kind}` : 'mendrel-html-block';
    this.dom.innerHTML = sanitizeHtml(html);
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.html !== this.node.attrs.html;
    this.node = node;
    if (changed) this.render();
    return true;
  }

  // Summaries open and close their details; links are handled by the editor's click rules.
  stopEvent(event: Event): boolean {
    return event.type === 'click' && (event.target as HTMLElement).closest?.('summary') !== null;
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const htmlBlockNodeViews = {
  mendrelHtmlBlock: (node: PmNode) => new HtmlBlockView(node),
  mendrelHtmlInline: (node: PmNode) => {
    const dom = document.createElement('span');
    dom.className = 'mendrel-html-inline';
    dom.innerHTML = sanitizeHtml(node.attrs.html as string);
    return { dom, ignoreMutation: () => true };
  },
};
