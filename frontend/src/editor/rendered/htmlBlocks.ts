// HTML blocks (callouts, footnotes, details and other HTML kept from the document), shown as
// their sanitised HTML. A callout opens its Markdown for editing on a click.
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorView, NodeView } from '@tiptap/pm/view';
import { calloutSection, sanitizeHtml } from '../markdown';
import { decodeAttribute } from '../markdown/encoding';
import { plainParser } from '../markdown/parser';
import { isRelativeMediaPath } from '../markdown/media';
import { isAssetRecord, isUntitledPath } from './mediaIntake';
import type { EditorServices } from './services';

type Services = () => EditorServices;

/**
 * Shows the images of an HTML block whose sources are relative (a README's centred logo) through
 * the media resolution, as Markdown images are; the block's HTML keeps its own sources.
 */
function resolveHtmlImages(root: HTMLElement, services: Services): void {
  const { filePath, media } = services();
  for (const image of root.querySelectorAll('img')) {
    const src = image.getAttribute('src')?.trim() ?? '';
    if (!isRelativeMediaPath(src)) continue;
    // Not loaded against the page's own address meanwhile.
    image.removeAttribute('src');
    if (!media || isUntitledPath(filePath)) continue;
    void media
      .resolveAsset(filePath, src)
      .then((answer) => {
        if (isAssetRecord(answer) && image.isConnected && services().filePath === filePath) image.src = answer.url;
      })
      .catch(() => undefined);
  }
}

function kindOf(html: string): string | null {
  if (/data-mendrel-callout/.test(html)) return 'callout';
  if (/data-mendrel-footnotes/.test(html)) return 'footnotes';
  if (/<details\b/i.test(html)) return 'details';
  return null;
}

class HtmlBlockView implements NodeView {
  dom: HTMLElement;
  private readonly preview: HTMLElement;
  private readonly textarea: HTMLTextAreaElement;
  private editing = false;

  constructor(
    private node: PmNode,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly services: Services,
  ) {
    this.dom = document.createElement('section');
    this.dom.contentEditable = 'false';
    this.dom.dataset.mendrelHtmlBlock = 'true';
    this.preview = document.createElement('div');
    this.preview.className = 'mendrel-html-block-preview';
    this.textarea = document.createElement('textarea');
    this.textarea.className = 'mendrel-html-block-textarea';
    this.textarea.spellcheck = false;
    this.textarea.hidden = true;
    this.dom.append(this.preview, this.textarea);
    this.preview.addEventListener('click', (event) => {
      // Links and summaries inside keep their own behaviour.
      if (!(event.target as HTMLElement).closest('a, summary')) this.open();
    });
    this.textarea.addEventListener('input', () => this.save());
    this.textarea.addEventListener('blur', () => {
      this.save();
      requestAnimationFrame(() => {
        if (this.editing && !this.dom.contains(document.activeElement)) this.close();
      });
    });
    this.render();
  }

  private get html(): string {
    return this.node.attrs.html as string;
  }

  private get editable(): boolean {
    return kindOf(this.html) === 'callout' && this.view.editable;
  }

  private render(): void {
    const kind = kindOf(this.html);
    this.dom.className = ['mendrel-html-block', kind && `mendrel-html-block--${kind}`, this.editable && 'is-editable']
      .filter(Boolean)
      .join(' ');
    // A details body written as Markdown between blank lines shows as Markdown, as it does on the web.
    this.preview.innerHTML = sanitizeHtml(kind === 'details' ? plainParser.render(this.html) : this.html);
    resolveHtmlImages(this.preview, this.services);
  }

  private open(): void {
    if (!this.editable || this.editing) return;
    const original = this.preview.querySelector('[data-mendrel-original-markdown]')?.getAttribute('data-mendrel-original-markdown');
    if (original == null) return;
    this.editing = true;
    this.textarea.value = decodeAttribute(original);
    this.textarea.rows = Math.max(3, this.textarea.value.split('\n').length + 1);
    this.textarea.hidden = false;
    this.textarea.focus();
    this.textarea.setSelectionRange(this.textarea.value.length, this.textarea.value.length);
  }

  /** Text that still reads as a callout replaces the block's HTML; any other text leaves the block as it was. */
  private save(): void {
    const section = calloutSection(this.textarea.value.trimEnd());
    const position = this.getPos();
    if (!this.editing || section === null || position === undefined) return;
    const html = sanitizeHtml(section);
    if (html !== this.html) this.view.dispatch(this.view.state.tr.setNodeMarkup(position, undefined, { ...this.node.attrs, html }));
  }

  private close(): void {
    this.editing = false;
    this.textarea.hidden = true;
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    const changed = node.attrs.html !== this.html;
    this.node = node;
    if (changed) this.render();
    return true;
  }

  // The text area's keys and clicks, and summaries opening and closing their details, stay here;
  // links are handled by the editor's click rules.
  stopEvent(event: Event): boolean {
    const target = event.target as HTMLElement;
    return this.textarea.contains(target) || (event.type === 'click' && target.closest?.('summary') !== null);
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const htmlBlockNodeViews = (services: Services) => ({
  mendrelHtmlBlock: (node: PmNode, view: EditorView, getPos: () => number | undefined) => new HtmlBlockView(node, view, getPos, services),
  mendrelHtmlInline: (node: PmNode) => {
    const dom = document.createElement('span');
    dom.className = 'mendrel-html-inline';
    dom.innerHTML = sanitizeHtml(node.attrs.html as string);
    resolveHtmlImages(dom, services);
    return { dom, ignoreMutation: () => true };
  },
});
