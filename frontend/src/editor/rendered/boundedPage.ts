// A long document keeps the page bounded: its top-level blocks far from the view are drawn as
// plain-text stand-ins, and only the blocks near the view or the selection are drawn by the
// editor itself. Everything else (the document, selection, undo, saving) is the one editor's.
import { Extension } from '@tiptap/core';
import { DOMSerializer, type Node as PmNode } from '@tiptap/pm/model';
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

/** Blocks come near the view (drawn) or went far from it (drawn as stand-ins again), by their starts. */
interface LiveRequest {
  draw: number[];
  release: number[];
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

/** Drops the live marks of the blocks starting at `starts`, but for those the selection needs. */
function withoutLive(set: DecorationSet, starts: number[], kept: number[]): DecorationSet {
  const keep = new Set(kept);
  const dropped = starts
    .filter((start) => !keep.has(start))
    .flatMap((start) => set.find(start, start + 1, (spec) => spec[LIVE] === true).filter((found) => found.from === start));
  return dropped.length === 0 ? set : set.remove(dropped);
}

/** The live marks after `tr`: mapped, and grown to the blocks around the selection and those asked for. */
function nextLive(set: DecorationSet, tr: Transaction, state: EditorState): DecorationSet {
  if (state.doc.childCount <= BOUNDED_BLOCKS) return DecorationSet.empty;
  let live = tr.docChanged ? set.map(tr.mapping, state.doc) : set;
  const request = tr.getMeta(boundedKey) as LiveRequest | undefined;
  if (request) live = withoutLive(withLive(live, state.doc, request.draw), request.release, selectionBlocks(state));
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
    getPos: () => number | undefined,
  ) {
    const tag =
      node.type.name === 'heading'
        ? `h${Math.min(6, Math.max(1, Number(node.attrs.level) || 1))}`
        : (STAND_IN_TAGS[node.type.name] ?? 'div');
    this.dom = document.createElement(tag);
    this.dom.className = 'mendrel-bounded-stand-in';
    this.dom.contentEditable = 'false';
    this.fill();
    // A block drawn before keeps the height it had, so the content around it does not move.
    const height = drawnHeights.get(node);
    if (height !== undefined) Object.assign(this.dom.style, { height: `${height}px`, overflow: 'hidden' });
    watcher.watch(this.dom, getPos, false);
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
  }
}

/** The heights blocks were drawn at when they went far from the view. */
const drawnHeights = new WeakMap<PmNode, number>();

/**
 * A block of a long document drawn by the editor: its own view, or the schema's drawing, which
 * gives way to a stand-in once its live mark is gone.
 */
function drawnBlock(node: PmNode, inner: NodeView | null, watcher: Watcher, getPos: () => number | undefined): NodeView {
  const view: NodeView = inner ?? schemaDrawing(node);
  const wrapped: NodeView = {
    dom: view.dom,
    contentDOM: view.contentDOM,
    update: (next, decorations, innerDecorations) => {
      if (!isLive(decorations)) return false;
      if (view.update) return view.update(next, decorations, innerDecorations);
      if (!view.contentDOM && !next.isLeaf) return false;
      return next.sameMarkup(node) && ((node = next), true);
    },
    destroy: () => {
      watcher.unwatch(view.dom);
      view.destroy?.();
    },
  };
  for (const key of ['selectNode', 'deselectNode', 'setSelection', 'stopEvent', 'ignoreMutation'] as const) {
    const method = view[key];
    if (method) Object.assign(wrapped, { [key]: method.bind(view) });
  }
  watcher.watch(view.dom, getPos, true);
  return wrapped;
}

/** The block drawn from the schema, as the editor draws a block without a view of its own. */
function schemaDrawing(node: PmNode): NodeView {
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, node.type.spec.toDOM!(node));
  return { dom, contentDOM: contentDOM ?? undefined };
}

/** Watches the top-level blocks of one editor: stand-ins that come near the view are drawn, drawn blocks that go far are not. */
class Watcher {
  private observer: IntersectionObserver | null = null;
  private readonly watched = new Map<Element, { getPos: () => number | undefined; drawn: boolean }>();
  private readonly changed = new Map<Element, number | null>();
  private view: EditorView | null = null;
  private scheduled = false;

  watch(element: Element, getPos: () => number | undefined, drawn: boolean) {
    this.watched.set(element, { getPos, drawn });
    this.observer?.observe(element);
  }

  unwatch(element: Element) {
    this.watched.delete(element);
    this.changed.delete(element);
    this.observer?.unobserve(element);
  }

  /** Starts observing once the editor sits in its scroll area. */
  start(view: EditorView) {
    this.view = view;
    if (typeof IntersectionObserver === 'undefined') return;
    const root = view.dom.closest('.editor-pane-scroll, .editor-scroll-area');
    this.observer = new IntersectionObserver((entries) => this.seen(entries), { root, rootMargin: `${VIEW_MARGIN} 0px` });
    for (const element of this.watched.keys()) this.observer.observe(element);
  }

  stop() {
    this.observer?.disconnect();
    this.observer = null;
    this.view = null;
  }

  private seen(entries: IntersectionObserverEntry[]) {
    for (const entry of entries) {
      const block = this.watched.get(entry.target);
      if (!block || block.drawn === entry.isIntersecting) this.changed.delete(entry.target);
      // A block going far is remembered with its height, which its stand-in keeps.
      else this.changed.set(entry.target, entry.isIntersecting ? null : entry.boundingClientRect.height);
    }
    if (this.changed.size === 0 || this.scheduled) return;
    this.scheduled = true;
    // One transaction for all blocks seen together, after the observer's batch.
    queueMicrotask(() => {
      this.scheduled = false;
      this.apply();
    });
  }

  private apply() {
    const view = this.view;
    if (!view || this.changed.size === 0) return;
    const request: LiveRequest = { draw: [], release: [] };
    for (const [element, height] of this.changed) {
      const position = this.watched.get(element)?.getPos();
      if (typeof position !== 'number') continue;
      if (height === null) request.draw.push(position);
      else {
        request.release.push(position);
        const node = view.state.doc.nodeAt(position);
        if (node && height > 0) drawnHeights.set(node, height);
      }
    }
    this.changed.clear();
    if (request.draw.length + request.release.length === 0) return;
    view.dispatch(view.state.tr.setMeta(boundedKey, request).setMeta('addToHistory', false));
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
      const inner = known[name]?.(node, view, getPos, decorations, innerDecorations) ?? null;
      if (isLive(decorations)) return drawnBlock(node, inner, watcherOf(view), getPos);
      // Without a view of its own the block is drawn from the schema, as in a short document.
      return inner ?? (null as unknown as NodeView);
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
