// Measures, in the real web view, the source editor's keystroke-to-frame time on a long
// document (1 MB, or the megabytes in `?mb=`) and the workspace tree's first render of 10,000
// files. Driven by bench/ui_bench.cpp, which sends real key presses and reads the results.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { EditorView } from '@codemirror/view';
import { App } from '../src/App';
import { createBridge, type MendrelBridge } from '../src/bridge/bridge';
import { absentChannel } from '../src/bridge/channel';
import '../src/styles/fonts.css';
import '../src/styles/theme.css';
import '../src/styles/shell.css';
import '../src/styles/dialogs.css';
import type { DocumentsBridge } from '../src/documents/env';
import { DocumentsController } from '../src/documents/controller';
import { DocumentsProvider } from '../src/documents/context';
import { EditorArea } from '../src/documents/EditorArea';
import { MarkdownSourceEditor } from '../src/editor/SourceEditor';
import { FakeWorkspace, ROOT } from '../src/documents/fakeBridge.test-support';
import { TreeController } from '../src/workspace-tree/treeController';
import { TreeProvider } from '../src/workspace-tree/context';
import { WorkspaceFiles } from '../src/workspace-tree/WorkspaceFiles';
import { longDocument } from './longDocument.mjs';

declare global {
  interface Window {
    benchResult?: () => string;
    screenshotTaken?: () => void;
  }
}

const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

function post(message: object): void {
  const handler = (window as unknown as { webkit?: { messageHandlers?: Record<string, { postMessage(m: string): void }> } }).webkit
    ?.messageHandlers?.bench;
  handler?.postMessage(JSON.stringify(message));
}

function mount(bridge: DocumentsBridge) {
  const controller = new DocumentsController({ bridge, toast: () => {}, confirm: () => true });
  controller.saving.setAutoSave(false);
  const tree = new TreeController(controller, { bridge, toast: () => {}, confirm: () => true });
  return { controller, tree };
}

async function benchTree(): Promise<void> {
  const files: Record<string, string> = {};
  for (let index = 0; index < 10000; index += 1) files[`note-${String(index).padStart(5, '0')}.md`] = '';
  const fake = new FakeWorkspace(files);
  const snapshot = fake.snapshot();
  const bridge = fake.bridge();
  bridge.workspace.get = async () => snapshot;
  const times: number[] = [];
  for (let run = 0; run < 7; run += 1) {
    const host = document.createElement('div');
    host.className = 'sidebar-content';
    document.body.append(host);
    const { controller, tree } = mount(bridge);
    const root = createRoot(host);
    flushSync(() =>
      root.render(
        <DocumentsProvider controller={controller}>
          <TreeProvider controller={tree}>
            <WorkspaceFiles onNewDatabaseWorkspace={() => {}} onNodeContextMenu={() => {}} />
          </TreeProvider>
        </DocumentsProvider>,
      ),
    );
    await nextPaint();
    // From the snapshot's arrival to the painted tree.
    const start = performance.now();
    await controller.loadWorkspace();
    await nextPaint();
    times.push(performance.now() - start);
    const rows = host.querySelectorAll('.tree-item').length;
    root.unmount();
    host.remove();
    if (rows < 20 || rows > 200) throw new Error(`drew ${rows} rows`);
  }
  post({ case: 'tree', runs: times.map((t) => Math.round(t)), medianMs: Math.round(median(times)) });
}

const megabytes = Number(new URLSearchParams(location.search).get('mb') ?? '1');

async function benchTyping(): Promise<void> {
  const fake = new FakeWorkspace({ 'big.md': longDocument(megabytes) });
  const { controller } = mount(fake.bridge());
  controller.keepSnapshot(fake.snapshot());
  await controller.openDocument(`${ROOT}/big.md`);
  const host = document.getElementById('root')!;
  host.className = 'bench-editor';
  const root = createRoot(host);
  flushSync(() =>
    root.render(
      <DocumentsProvider controller={controller}>
        <EditorArea focusMode={false} emptyState={null} lineNumbers onEditorContextMenu={() => {}} />
      </DocumentsProvider>,
    ),
  );
  await nextPaint();
  const editTimes: number[] = [];
  const edit = controller.edit.bind(controller);
  controller.edit = (...args) => {
    const start = performance.now();
    edit(...args);
    editTimes.push(performance.now() - start);
  };
  await typeInTheMiddle('typing', EditorView.findFromDOM(document.querySelector<HTMLElement>('.cm-editor')!)!, () => ({
    editMedianMs: +median(editTimes).toFixed(2),
    saved: controller.getState().activeText.includes('aaaa'),
  }));
}

/**
 * The whole application over an in-memory workspace of a few hundred notes and the long
 * document: the shell, tabs, tree, status bar and auto-save all follow each keystroke.
 */
async function benchTypingApp(): Promise<void> {
  const files: Record<string, string> = { 'big.md': longDocument(megabytes) };
  for (let index = 0; index < 300; index += 1) files[`notes/note-${String(index).padStart(3, '0')}.md`] = `# Note ${index}\n`;
  const host = document.getElementById('root')!;
  host.className = 'bench-shell';
  createRoot(host).render(<App bridge={standInBridge(new FakeWorkspace(files))} />);
  const row = await waitForElement(`[data-path="${ROOT}/big.md"]`);
  row.click();
  const editor = await waitForElement(`.mendrel-source-editor[data-file-path="${ROOT}/big.md"] .cm-editor`);
  await nextPaint();
  await typeInTheMiddle('typing-app', EditorView.findFromDOM(editor)!);
}

async function waitForElement(selector: string): Promise<HTMLElement> {
  for (let attempt = 0; attempt < 200; attempt += 1) {
    const element = document.querySelector<HTMLElement>(selector);
    if (element) return element;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${selector} did not appear`);
}

/** The same keystrokes in a bare text editor of the same document: the web view's own share. */
async function benchTypingBare(): Promise<void> {
  const host = document.getElementById('root')!;
  host.className = 'bench-editor';
  host.innerHTML = '<section class="editor-scroll-area"></section>';
  await typeInTheMiddle(
    'typing-bare',
    new EditorView({ parent: host.firstElementChild!, doc: longDocument(megabytes), extensions: [EditorView.lineWrapping] }),
  );
}

async function typeInTheMiddle(name: string, view: EditorView, extra: () => object = () => ({})): Promise<void> {
  view.dispatch({ selection: { anchor: view.state.doc.length >> 1 }, scrollIntoView: true });
  view.focus();
  await nextPaint();
  measureTyping(name, view, extra);
}

/** Times each key press from its key-down in the page to the frame painted after the text changed. */
function measureTyping(name: string, view: EditorView, extra: () => object): void {
  const times: number[] = [];
  let pressed = 0;
  window.addEventListener('keydown', () => (pressed = performance.now()), true);
  view.contentDOM.addEventListener('input', () => {
    const start = pressed;
    requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - start), 0));
  });
  window.benchResult = () =>
    JSON.stringify({
      case: name,
      documentBytes: view.state.doc.length,
      keystrokes: times.length,
      medianMs: +median(times).toFixed(1),
      p95Ms: +percentile(times, 0.95).toFixed(1),
      maxMs: +Math.max(...times).toFixed(1),
      ...extra(),
    });
  post({ case: 'typing-ready' });
}

/** The source editor component alone, its changes going nowhere: the share of the editor's own setup. */
async function benchTypingEditor(): Promise<void> {
  const host = document.getElementById('root')!;
  host.className = 'bench-editor';
  const root = createRoot(host);
  flushSync(() =>
    root.render(
      <section className="editor-scroll-area">
        <MarkdownSourceEditor
          content={longDocument(megabytes)}
          filePath="/big.md"
          onChange={() => {}}
          onContextMenu={() => {}}
          restoreCursorOffset={null}
          restoreCursorSequence={null}
        />
      </section>,
    ),
  );
  await typeInTheMiddle('typing-editor', EditorView.findFromDOM(host.querySelector<HTMLElement>('.cm-editor')!)!);
}

/** The application's bridge with the in-memory workspace in place of the native side's. */
function standInBridge(fake: FakeWorkspace): MendrelBridge {
  const real = createBridge(absentChannel, 'linux');
  const stand = fake.bridge();
  return {
    ...real,
    workspace: { ...real.workspace, ...stand.workspace },
    agent: { ...real.agent, ...stand.agent },
    versionManager: { ...real.versionManager, ...stand.versionManager },
  } as unknown as MendrelBridge;
}

/**
 * The whole shell over an in-memory workspace, walked through the main road; the driver takes
 * a picture at each step, so that the screens can be looked at.
 */
async function showShell(): Promise<void> {
  const fake = new FakeWorkspace({
    'README.md': '# Hello World\n\nA workspace for the screenshots.\n\n## Hello World\n\nSecond heading.\n',
    'notes/today.md': '# Today\n\n- write\n- save\n',
    'notes/ideas.md': '# Ideas\n\nSplit view shows two documents.\n',
  });
  const host = document.getElementById('root')!;
  host.className = 'bench-shell';
  createRoot(host).render(<App bridge={standInBridge(fake)} />);
  const step = async (name: string) => {
    await nextPaint();
    await new Promise((resolve) => setTimeout(resolve, 400));
    await new Promise<void>((resolve) => {
      screenshotDone = resolve;
      post({ case: 'screenshot', name });
    });
  };
  const click = (selector: string) => document.querySelector<HTMLElement>(selector)?.click();
  await step('shell-opened');
  click(`[data-path="${ROOT}/README.md"]`);
  await step('shell-two-tabs');
  document.querySelector<HTMLElement>('.cm-content')?.focus();
  click('[title="More Actions"]');
  await step('shell-more-menu');
  click('.editor-header-menu button');
  await step('shell-split');
  post({ case: 'shell', done: true });
}

let screenshotDone: (() => void) | null = null;
window.screenshotTaken = () => screenshotDone?.();

const which = new URLSearchParams(location.search).get('case');
const cases: Record<string, () => Promise<void>> = {
  shell: showShell,
  tree: benchTree,
  typing: benchTyping,
  'typing-app': benchTypingApp,
  'typing-editor': benchTypingEditor,
  'typing-bare': benchTypingBare,
};
(cases[which ?? ''] ?? benchTyping)().catch((error: unknown) => post({ error: String(error) }));
