// Typing in the real application: starts build/mendrel under the end-to-end harness with a
// workspace of 300 notes, a 1 MB and a 5 MB generated document and 5 MB of real Markdown (the
// READMEs of the page's packages joined), opens each document, puts the caret in
// its middle and presses real keys through xdotool: at a fast typist's pace (a key every
// 50 ms), then in bursts of ten at a key every 100 ms with pauses long enough for auto-save, then in
// bursts of five after pauses of 0.5 to 1.5 s, so that keys fall before, during and after a draft
// and an auto-save (the first key after each pause is listed). Each key is timed in the page from its key-down to the
// frame painted after the text changed, and from the moment xdotool was started for it (an
// upper bound that includes starting xdotool) to that frame; keys that queue show in the time
// from sending the last key to its frame.
// Run: xvfb-run -a dbus-run-session -- node bench/typing_app_bench.mjs [keys per phase, default 80] [one document, e.g. "5 MB real"]
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshEnvironment, startApp, waitFor, x11 } from '../tests/e2e/harness.mjs';
import { longDocument, realMarkdown } from '../frontend/bench/longDocument.mjs';

const keys = Number(process.argv[2] ?? 80);


const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const round = (value) => Math.round(value * 10) / 10;

// Records, for each input in the editor, its key-down and painted-frame times (epoch ms).
const RECORDER = `
  const records = (window.__typingRecords = []);
  let pressed = 0;
  window.addEventListener('keydown', () => (pressed = performance.timeOrigin + performance.now()), true);
  document.querySelector('.cm-content').addEventListener('input', () => {
    const record = { pressed, painted: 0 };
    records.push(record);
    requestAnimationFrame(() => setTimeout(() => (record.painted = performance.timeOrigin + performance.now()), 0));
  });
  return null;`;

async function openInTheMiddle(app, path) {
  await app.execute(`document.querySelector('[data-path="' + arguments[0] + '"]').click(); return null;`, [path]);
  // Documents open in the rendered editor; this benchmark types into the source editor.
  await waitFor(() => app.execute(`return !!document.querySelector('[data-file-path="' + arguments[0] + '"]');`, [path]), {
    timeoutMs: 60_000,
    what: `${path} open`,
  });
  await app.execute(`document.querySelector('button[title="Switch to Source Mode"]')?.click(); return null;`);
  await waitFor(
    () => app.execute(`return !!document.querySelector('.mendrel-source-editor[data-file-path="' + arguments[0] + '"] .cm-content');`, [path]),
    { timeoutMs: 60_000, what: `${path} in the editor` },
  );
  const placed = await app.execute(`
    const view = document.querySelector('.cm-content')?.cmTile?.root?.view;
    if (!view) return false;
    view.dispatch({ selection: { anchor: view.state.doc.length >> 1 }, scrollIntoView: true });
    view.focus();
    return true;`);
  if (!placed) throw new Error('the editor view was not found to place the caret');
  await sleep(500);
  await app.execute(RECORDER);
}

async function typePhase(app, { paceMs, burst, pauseMs, keyCount = keys }) {
  const sent = [];
  const pauses = [pauseMs].flat();
  for (let index = 0; index < keyCount; index += 1) {
    if (index > 0 && index % burst === 0) await sleep(pauses[(index / burst - 1) % pauses.length]);
    const started = Date.now();
    sent.push(started);
    await x11('xdotool', ['key', 'a']);
    await sleep(Math.max(0, paceMs - (Date.now() - started)));
  }
  await waitFor(() => app.execute('return window.__typingRecords.length >= arguments[0] && window.__typingRecords.every((r) => r.painted > 0);', [keyCount]), {
    timeoutMs: 60_000,
    what: 'every key to reach the page',
  });
  const records = await app.execute('return window.__typingRecords.splice(0);');
  const sentToFrame = records.map((r, index) => r.painted - sent[index]);
  return {
    // The first key after each pause, in the order of the pauses.
    firstAfterPauseMs: sentToFrame.filter((_, index) => index > 0 && index % burst === 0).map(round),
    keys: records.length,
    keyDownToFrameMedianMs: round(median(records.map((r) => r.painted - r.pressed))),
    keyDownToFrameP95Ms: round(percentile(records.map((r) => r.painted - r.pressed), 0.95)),
    xdotoolToFrameMedianMs: round(median(records.map((r, index) => r.painted - sent[index]))),
    xdotoolToFrameP95Ms: round(percentile(records.map((r, index) => r.painted - sent[index]), 0.95)),
    // Keys that queue show here: the last key's frame comes long after it was sent.
    lastSentToFrameMs: round(records[records.length - 1].painted - sent[sent.length - 1]),
  };
}

const env = freshEnvironment('typing-bench');
const workspace = join(env.HOME, 'Notes');
mkdirSync(join(workspace, 'notes'), { recursive: true });
for (let index = 0; index < 300; index += 1) writeFileSync(join(workspace, 'notes', `note-${index}.md`), `# Note ${index}\n\nA few words.\n`);
const only = process.argv[3];
const documents = { small: 0.01, '1 MB': 1, '5 MB': 5, '5 MB real': 5 };
for (const [name, megabytes] of Object.entries(documents)) {
  // Generated sections, and the READMEs of the page's packages joined (links, tables, code, HTML).
  const text = name.endsWith('real') ? realMarkdown(megabytes) : longDocument(megabytes);
  writeFileSync(join(workspace, `${name.replaceAll(' ', '')}.md`), text);
}

const app = await startApp({ env });
try {
  await app.waitUntilShown();
  await app.addWorkspaceFolder(workspace);
  await waitFor(() => app.execute(`return !!document.querySelector('.mendrel-editor, .cm-content');`), { timeoutMs: 60_000, what: 'the first document' });
  for (const name of Object.keys(documents).filter((name) => !only || name === only)) {
    await openInTheMiddle(app, join(workspace, `${name.replaceAll(' ', '')}.md`));
    const bytes = await app.execute(`return document.querySelector('.cm-content').cmTile.root.view.state.doc.length;`);
    const fast = await typePhase(app, { paceMs: 50, burst: keys, pauseMs: 0 });
    const withSaves = await typePhase(app, { paceMs: 100, burst: 10, pauseMs: 1500 });
    // Pauses that end before, during and after the draft and the auto-save of a long document.
    const pausesMs = [500, 700, 900, 1100, 1300, 1500];
    const aroundSaves = await typePhase(app, { paceMs: 100, burst: 5, pauseMs: [...pausesMs, ...pausesMs], keyCount: 65 });
    console.log(JSON.stringify({ document: name, bytes, loadAverage: round(loadavg()[0]), fast, withAutoSaves: withSaves, aroundSaves }));
  }
} finally {
  await app.stop();
}
