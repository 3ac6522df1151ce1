// The rendered editor in the real application: starts build/mendrel under the end-to-end harness
// with Markdown documents of the sizes given in megabytes (default 0.01, 1 and 5), generated
// (headings, marks, lists, tables, code, math) or, with --real, real READMEs from node_modules
// joined; opens each from the tree and times, in the page, the click to the first frame painted
// with the document editable; then puts the caret in the middle and presses real keys through
// xdotool at a key every 50 ms, each timed from its key-down to the frame painted after the text
// changed; last it switches the document to the source editor and times the switch to its first
// painted frame, the source editor's opening of the same text. With --profile it also times, in
// the page, each plugin's share of a keystroke (state, appended transactions, decorations, plugin
// view) and the view's own update, as milliseconds per key.
// Run: xvfb-run -a dbus-run-session -- node bench/rendered_editor_bench.mjs [--real] [--profile] [keys, default 80] [megabytes...]
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshEnvironment, startApp, waitFor, x11 } from '../tests/e2e/harness.mjs';
import { realMarkdown, richDocument } from '../frontend/bench/longDocument.mjs';

const real = process.argv.includes('--real');
const profile = process.argv.includes('--profile');
const args = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const keys = Number(args[0] ?? 80);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const round = (value) => Math.round(value * 10) / 10;

// Clicks the document in the tree and records when the first frame after its editor became
// editable was painted.
const OPEN = `
  const path = arguments[0];
  window.__opened = null;
  const started = performance.now();
  const selector = '.mendrel-editor[data-file-path="' + path + '"] .mendrel-prosemirror[contenteditable="true"]';
  const observer = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__opened = performance.now() - started), 0));
  });
  observer.observe(document.body, { childList: true, subtree: true, attributes: true });
  // A document past the size that opens as source is shown through the mode switch.
  const toRendered = new MutationObserver(() => {
    const button = document.querySelector('button[title="Switch to Rendered Mode"]');
    if (!document.querySelector('.editor-size-note') || !button) return;
    toRendered.disconnect();
    window.__openedAsSource = performance.now() - started;
    button.click();
  });
  toRendered.observe(document.body, { childList: true, subtree: true });
  window.__openedAsSource = null;
  document.querySelector('[data-path="' + path + '"]').click();
  setTimeout(() => toRendered.disconnect(), 60000);
  return null;`;

// Records, for each input in the editor, its key-down and painted-frame times.
const RECORDER = `
  const records = (window.__typingRecords = []);
  let pressed = 0;
  window.addEventListener('keydown', () => (pressed = performance.now()), true);
  document.querySelector('.mendrel-prosemirror').addEventListener('input', () => {
    const record = { pressed, painted: 0 };
    records.push(record);
    requestAnimationFrame(() => setTimeout(() => (record.painted = performance.now()), 0));
  });
  return null;`;

// Puts the caret at the end of the text block in the middle of the document.
const CARET_IN_THE_MIDDLE = `
  const editor = document.querySelector('.mendrel-prosemirror').editor;
  const { doc } = editor.state;
  let target = null;
  doc.descendants((node, position) => {
    if (target === null && position > doc.content.size / 2 && node.type.name === 'paragraph' && node.content.size > 0) target = position + node.nodeSize - 1;
    return target === null;
  });
  editor.commands.setTextSelection(target);
  editor.commands.scrollIntoView();
  editor.commands.focus();
  return target !== null;`;

// Wraps the editor's plugins and view in timers; the view is given its plugins again so that the
// wrapped state fields and plugin views are the ones in use. Totals are summed per part.
const PROFILE = `
  const editor = document.querySelector('.mendrel-prosemirror').editor;
  const view = editor.view;
  const parts = (window.__keyProfile = {});
  const timed = (name, run) =>
    function (...args) {
      const started = performance.now();
      try {
        return run.apply(this, args);
      } finally {
        parts[name] = (parts[name] ?? 0) + performance.now() - started;
      }
    };
  for (const plugin of view.state.plugins) {
    const name = plugin.key.replace(/\\$\\d*$/, '');
    const { spec } = plugin;
    if (spec.state) spec.state = { ...spec.state, apply: timed(name + ' state', spec.state.apply) };
    if (spec.appendTransaction) spec.appendTransaction = timed(name + ' appended', spec.appendTransaction);
    for (const [prop, value] of Object.entries(plugin.props)) {
      if (typeof value === 'function') plugin.props[prop] = timed(name + ' ' + prop, value);
    }
    const events = plugin.props.handleDOMEvents;
    if (events) {
      plugin.props.handleDOMEvents = Object.fromEntries(
        Object.entries(events).map(([event, handle]) => [event, timed(name + ' ' + event, handle)]),
      );
    }
    if (spec.view) {
      const make = spec.view;
      spec.view = (made) => {
        const pluginView = make(made);
        if (pluginView?.update) pluginView.update = timed(name + ' view', pluginView.update);
        return pluginView;
      };
    }
  }
  const state = Object.getPrototypeOf(view.state);
  state.applyTransaction = timed('(all state)', state.applyTransaction);
  const prototype = Object.getPrototypeOf(view);
  prototype.updateState = timed('(view update, with decorations and plugin views)', prototype.updateState);
  editor.emit = timed('(editor events)', editor.emit);
  view.scrollToSelection = timed('(view: scroll to selection)', view.scrollToSelection);
  view.domObserver.flush = timed('(view: read the DOM change)', view.domObserver.flush);
  view.domSel.sync = timed('(view: selection to the DOM)', view.domSel.sync);
  const descs = Object.getPrototypeOf(view.docView);
  descs.update = timed('(view: update of node views)', descs.update);
  descs.matchesNode = timed('(view: node view matches)', descs.matchesNode);
  view.dispatch = timed('(dispatch, all of it)', view.dispatch);
  // Each key's phases: key-down to its first dispatch, the dispatches, then to the animation frame
  // and to the task after it (the frame's layout and paint lie between those two).
  const steps = (window.__keySteps = []);
  window.addEventListener('keydown', () => steps.push({ down: performance.now(), first: 0, last: 0, frame: 0, painted: 0 }), true);
  const dispatch = view.dispatch;
  view.dispatch = function (...args) {
    const step = steps[steps.length - 1];
    const started = performance.now();
    try {
      return dispatch.apply(this, args);
    } finally {
      if (step && step.frame === 0) {
        if (step.first === 0) step.first = started;
        step.last = performance.now();
        requestAnimationFrame(() => {
          if (step.frame === 0) step.frame = performance.now();
          setTimeout(() => (step.painted ||= performance.now()), 0);
        });
      }
    }
  };
  view.updateState(view.state.reconfigure({ plugins: [...view.state.plugins] }));
  for (const name of Object.keys(parts)) delete parts[name];
  return null;`;

/** Milliseconds per key of each timed part, largest first. */
async function profiledParts(app, keyCount) {
  const parts = await app.execute('const parts = window.__keyProfile; window.__keyProfile = null; return parts;');
  const steps = (await app.execute('return window.__keySteps.splice(0);')).filter((step) => step.painted > 0);
  const phase = (name, from, to) => (parts[name] = median(steps.map((step) => step[to] - step[from])) * keyCount);
  phase('[median] key-down to first dispatch', 'down', 'first');
  phase('[median] first to last dispatch', 'first', 'last');
  phase('[median] last dispatch to frame', 'last', 'frame');
  phase('[median] frame to painted', 'frame', 'painted');
  return Object.fromEntries(
    Object.entries(parts)
      .sort((a, b) => b[1] - a[1])
      .map(([name, total]) => [name, Math.round((total / keyCount) * 100) / 100]),
  );
}

// Switches the open document to the source editor and records the first frame painted with it.
const TO_SOURCE = `
  window.__switched = null;
  const started = performance.now();
  const observer = new MutationObserver(() => {
    if (!document.querySelector('.mendrel-source-editor .cm-content')) return;
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => (window.__switched = performance.now() - started), 0));
  });
  observer.observe(document.body, { childList: true, subtree: true });
  document.querySelector('button[title="Switch to Source Mode"]').click();
  return null;`;

async function switchToSource(app) {
  await app.execute(TO_SOURCE);
  return round(
    await waitFor(() => app.execute('return window.__switched;'), {
      timeoutMs: 120_000,
      what: 'the source editor',
    }),
  );
}

async function openDocument(app, path) {
  await app.execute(OPEN, [path]);
  const opened = round(
    await waitFor(() => app.execute('return window.__opened;'), {
      timeoutMs: 120_000,
      what: `${path} editable`,
    }),
  );
  const asSource = await app.execute('return window.__openedAsSource;');
  return {
    opened,
    openedAsSourceMs: asSource === null ? null : round(asSource),
  };
}

async function typeKeys(app) {
  await app.execute(RECORDER);
  for (let index = 0; index < keys; index += 1) {
    const started = Date.now();
    await x11('xdotool', ['key', 'a']);
    await sleep(Math.max(0, 50 - (Date.now() - started)));
  }
  await waitFor(
    () =>
      app.execute('return window.__typingRecords.length >= arguments[0] && window.__typingRecords.every((r) => r.painted > 0);', [keys]),
    {
      timeoutMs: 60_000,
      what: 'every key to reach the page',
    },
  );
  const records = await app.execute('return window.__typingRecords.splice(0);');
  const latencies = records.map((record) => record.painted - record.pressed);
  return {
    keys: records.length,
    keyDownToFrameMedianMs: round(median(latencies)),
    keyDownToFrameP95Ms: round(percentile(latencies, 0.95)),
  };
}

const env = freshEnvironment('rendered-editor-bench');
const workspace = join(env.HOME, 'Notes');
mkdirSync(workspace, { recursive: true });
writeFileSync(join(workspace, 'a-first.md'), '# First\n\nA short note.\n');
const sizes = args.slice(1).map(Number);
const documents = Object.fromEntries(
  (sizes.length > 0 ? sizes : [0.01, 1, 5]).map((megabytes) => [`${Math.round(megabytes * 1024)}KB`, megabytes]),
);
for (const [name, megabytes] of Object.entries(documents))
  writeFileSync(join(workspace, `rich-${name}.md`), real ? realMarkdown(megabytes) : richDocument(megabytes));

const app = await startApp({ env });
try {
  await app.waitUntilShown();
  await app.invoke('settings_set_auto_save', { enabled: false });
  await app.addWorkspaceFolder(workspace);
  await waitFor(() => app.execute(`return !!document.querySelector('.mendrel-prosemirror');`), {
    timeoutMs: 60_000,
    what: 'the first document',
  });
  for (const name of Object.keys(documents)) {
    const path = join(workspace, `rich-${name}.md`);
    const { opened: openToEditableMs, openedAsSourceMs } = await openDocument(app, path);
    if (!(await app.execute(CARET_IN_THE_MIDDLE))) throw new Error('no paragraph in the middle of the document');
    await sleep(1000);
    if (profile) await app.execute(PROFILE);
    const typing = await typeKeys(app);
    if (profile) typing.msPerKey = await profiledParts(app, typing.keys);
    const switchToSourceMs = await switchToSource(app);
    console.log(
      JSON.stringify({
        document: name,
        real,
        openToEditableMs,
        openedAsSourceMs,
        switchToSourceMs,
        loadAverage: round(loadavg()[0]),
        typing,
      }),
    );
  }
} finally {
  await app.stop();
}
