// A long document keeps the page bounded: its top-level blocks far from the view are drawn as
// plain-text stand-ins, and only the blocks near the view or the selection are drawn by the
// editor itself. Everything else (the document, selection, undo, saving) is the one editor's.
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@tiptap/pm/view';

/** Documents with more top-level blocks than this draw the blocks away from the view as stand-ins. */
export const BOUNDED_BLOCKS = 400;
/** Blocks on either side of the selection's block that are always drawn, so the caret can move into them. */
const SELECTION_REACH = 3;
/** How far beyond the scroll area's edges blocks are drawn, in its heights. */
const VIEW_MARGIN = '150%';

const boundedKey = new PluginKey<DecorationSet>('mendrelBoundedPage');
const LIVE = 'mendrelBoundedLive';

interface LiveRequest {
  positions: number[];
}

/** Starts of the top-level blocks within reach of the one holding `position`, found without walking the document. */
function blocksAround(doc: PmNode, position: number): number[] {
  const $position = doc.resolve(Math.min(position, doc.content.size));
  const index = $position.index(0);
  let start = $position.depth > 0 ? $position.before(1) : $position.pos;
  const first = Math.max(0, index - SELECTION_REACH);
  const last = Math.min(doc.childCount - 1, index + SELECTION_REACH);
  if ($position.depth === 0 && index >= doc.childCount) return [];
  for (let at = index; at > first; at -= 1) start -= doc.child(at - 1).nodeSize;
  const starts: number[] = [];
  for (let at = first; at <= last; at += 1) {
    starts.push(start);
    start += doc.child(at).nodeSize;
  }
  return starts;
}

/** The blocks around both ends of the selection. */
const selectionBlocks = (state: EditorState) => [
  ...blocksAround(state.doc, state.selection.from),
  ...blocksAround(state.doc, state.selection.to),
];

/** Adds live marks to the top-level blocks starting at `starts` that do not have one. */
function withLive(set: DecorationSet, doc: PmNode, starts: number[]): DecorationSet {
  const added: Decoration[] = [];
  for (const start of starts) {
    const node = doc.nodeAt(start);
    if (!node) continue;
    const end = start + node.nodeSize;
    if (set.find(start, end, (spec) => spec[LIVE] === true).some((found) => found.from === start)) continue;
    added.push(Decoration.node(start, end, {}, { [LIVE]: true }));
  }
  return added.length === 0 ? set : set.add(doc, added);
}

/** The live marks after `tr`: mapped, and grown to the blocks around the selection and those asked for. */
function nextLive(set: DecorationSet, tr: Transaction, state: EditorState): DecorationSet {
  if (state.doc.childCount <= BOUNDED_BLOCKS) return DecorationSet.empty;
  let live = tr.docChanged ? set.map(tr.mapping, state.doc) : set;
  const request = tr.getMeta(boundedKey) as LiveRequest | undefined;
  if (request) live = withLive(live, state.doc, request.positions);
  if (tr.docChanged || tr.selectionSet) live = withLive(live, state.doc, selectionBlocks(state));
  return live;
}

const isLive = (decorations: readonly Decoration[]) =>
  decorations.some((decoration) => (decoration.spec as Record<string, unknown>)[LIVE] === true);

const STAND_IN_TAGS: Record<string, string> = { paragraph: 'p', codeBlock: 'pre', blockquote: 'blockquote', horizontalRule: 'hr' };

/** The plain-text stand-in of a block out of view: its text at about its drawn size, so the scroll bar and find stay right. */
class StandIn implements NodeView {
  dom: HTMLElement;

  constructor(
    private node: PmNode,
    private readonly watcher: Watcher,
    private readonly getPos: () => number | undefined,
  ) {
    const tag =
      node.type.name === 'heading'
        ? `h${Math.min(6, Math.max(1, Number(node.attrs.level) || 1))}`
        : (STAND_IN_TAGS[node.type.name] ?? 'div');
    this.dom = document.createElement(tag);
    this.dom.className = 'mendrel-bounded-stand-in';
    this.dom.contentEditable = 'false';
    this.fill();
    watcher.watch(this.dom, getPos);
  }

  private fill() {
    if (this.node.isLeaf) return;
    this.dom.textContent = this.node.textBetween(0, this.node.content.size, '\n', ' ');
  }

  update(node: PmNode, decorations: readonly Decoration[]): boolean {
    if (isLive(decorations) || node.type !== this.node.type || !node.sameMarkup(this.node)) return false;
    if (node !== this.node) {
      this.node = node;
      this.fill();
    }
    return true;
  }

  ignoreMutation = () => true;

  stopEvent = () => false;

  destroy() {
    this.watcher.unwatch(this.dom);
    void this.getPos;
  }
}

/** Watches the stand-ins of one editor and asks for those that come near the view to be drawn. */
class Watcher {
  private observer: IntersectionObserver | null = null;
  private readonly waiting = new Map<Element, () => number | undefined>();
  private readonly near = new Set<Element>();
  private view: EditorView | null = null;
  private scheduled = false;

  watch(element: Element, getPos: () => number | undefined) {
    this.waiting.set(element, getPos);
    this.observer?.observe(element);
  }

  unwatch(element: Element) {
    this.waiting.delete(element);
    this.near.delete(element);
    this.observer?.unobserve(element);
  }

  /** Starts observing once the editor sits in its scroll area. */
  start(view: EditorView) {
    this.view = view;
    if (typeof IntersectionObserver === 'undefined') return;
    const root = view.dom.closest('.editor-pane-scroll, .editor-scroll-area');
    this.observer = new IntersectionObserver((entries) => this.seen(entries), { root, rootMargin: `${VIEW_MARGIN} 0px` });
    for (const element of this.waiting.keys()) this.observer.observe(element);
  }

  stop() {
    this.observer?.disconnect();
    this.observer = null;
    this.view = null;
  }

  private seen(entries: IntersectionObserverEntry[]) {
    for (const entry of entries) {
      if (entry.isIntersecting) this.near.add(entry.target);
      else this.near.delete(entry.target);
    }
    if (this.near.size === 0 || this.scheduled) return;
    this.scheduled = true;
    // One transaction for all blocks seen together, after the observer's batch.
    queueMicrotask(() => {
      this.scheduled = false;
      this.drawNear();
    });
  }

  private drawNear() {
    const view = this.view;
    if (!view || this.near.size === 0) return;
    const positions: number[] = [];
    for (const element of this.near) {
      const position = this.waiting.get(element)?.();
      if (typeof position === 'number') positions.push(position);
    }
    this.near.clear();
    if (positions.length === 0) return;
    view.dispatch(view.state.tr.setMeta(boundedKey, { positions } satisfies LiveRequest).setMeta('addToHistory', false));
  }
}

const watchers = new WeakMap<EditorView, Watcher>();
const watcherOf = (view: EditorView) => {
  let watcher = watchers.get(view);
  if (!watcher) watchers.set(view, (watcher = new Watcher()));
  return watcher;
};

/** The node views of the other plugins, which drawn blocks keep. */
function otherNodeViews(view: EditorView, own: Plugin): Record<string, NodeViewConstructor> {
  const views: Record<string, NodeViewConstructor> = {};
  for (const plugin of view.state.plugins) {
    if (plugin === own) continue;
    const declared = plugin.props.nodeViews;
    if (!declared) continue;
    for (const [name, constructor] of Object.entries(declared)) views[name] ??= constructor;
  }
  return views;
}

function boundedPagePlugin(nodeNames: string[]): Plugin {
  const others = new WeakMap<EditorView, Record<string, NodeViewConstructor>>();
  const nodeView =
    (name: string): NodeViewConstructor =>
    (node, view, getPos, decorations, innerDecorations) => {
      let known = others.get(view);
      if (!known) others.set(view, (known = otherNodeViews(view, plugin)));
      const { doc } = view.state;
      const position = getPos();
      const standIn =
        doc.childCount > BOUNDED_BLOCKS && typeof position === 'number' && doc.resolve(position).depth === 0 && !isLive(decorations);
      if (standIn) return new StandIn(node, watcherOf(view), getPos);
      // Without a view of its own the block is drawn from the schema, as in a short document.
      return known[name]?.(node, view, getPos, decorations, innerDecorations) ?? (null as unknown as NodeView);
    };
  const plugin: Plugin = new Plugin<DecorationSet>({
    key: boundedKey,
    state: {
      init: (_config, state) =>
        state.doc.childCount > BOUNDED_BLOCKS ? withLive(DecorationSet.empty, state.doc, selectionBlocks(state)) : DecorationSet.empty,
      apply: (tr, set, _old, state) => nextLive(set, tr, state),
    },
    props: {
      decorations: (state) => boundedKey.getState(state),
      nodeViews: Object.fromEntries(nodeNames.map((name) => [name, nodeView(name)])),
    },
    view: (view) => {
      const watcher = watcherOf(view);
      watcher.start(view);
      return { destroy: () => watcher.stop() };
    },
  });
  return plugin;
}

/** Whether an editor's content draws some of its blocks as stand-ins. */
export const hasStandIns = (content: Element): boolean => content.querySelector(':scope > .mendrel-bounded-stand-in') !== null;

/** Draws the top-level blocks of a long document only near the view; a short document is drawn as before. */
export const BoundedPage = Extension.create({
  name: 'mendrelBoundedPage',
  // Its node views stand before every other plugin's, which it hands the drawn blocks to.
  priority: 100_000,
  addProseMirrorPlugins() {
    const names = Object.values(this.editor.schema.nodes)
      .filter((type) => type.isBlock && type.name !== 'doc')
      .map((type) => type.name);
    return [boundedPagePlugin(names)];
  },
});
