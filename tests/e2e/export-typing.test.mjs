// Typing during a Word export of a long document: the export waits on pandoc, here a
// stand-in that holds the conversion until the test lets it go, and the keys typed
// meanwhile reach the editor before the export answers; let go, the export writes its file.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { realMarkdown } from '../../frontend/bench/longDocument.mjs';
import { waitFor } from './harness.mjs';
import { openRenderedDocument, typeKeys } from './rendered-document.mjs';

const TEXT = realMarkdown(0.5);
const EDITOR = `const editor = document.querySelector('.mendrel-prosemirror').editor;`;

// Runs the real pandoc, but holds a Word conversion until `release` exists.
function pandocStandIn(folder) {
  const realPandoc = execFileSync('sh', ['-c', 'command -v pandoc'], { encoding: 'utf8' }).trim();
  const started = join(folder, 'conversion-started');
  const release = join(folder, 'release');
  const script = join(folder, 'pandoc');
  writeFileSync(
    script,
    `#!/bin/sh
case " $* " in
  *" --to docx "*)
    touch '${started}'
    while [ ! -e '${release}' ]; do sleep 0.05; done ;;
esac
exec '${realPandoc}' "$@"
`,
  );
  chmodSync(script, 0o755);
  return { script, started, release };
}

describe('typing during a Word export', () => {
  let app;
  let file;
  let folder;
  let pandoc;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'mendrel-export-typing-'));
    pandoc = pandocStandIn(folder);
    ({ app, file } = await openRenderedDocument('export-typing', 'long.md', TEXT, '', {
      timeoutMs: 120_000,
      extraEnv: { MENDREL_PANDOC_PATH: pandoc.script },
    }));
    await waitFor(() => app.execute(`return document.querySelector('.mendrel-prosemirror')?.editor?.state.doc.childCount > 500;`), {
      timeoutMs: 60_000,
      what: 'the long document in the rendered editor',
    });
  });
  after(async () => {
    if (pandoc) writeFileSync(pandoc.release, '');
    await app?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('keys typed while pandoc runs reach the editor before the export answers', async () => {
    const target = join(folder, 'long.docx');
    await app.execute(
      `window.__exportAnswer = null;
       window.__MENDREL_IPC__.invoke('workspace_export_markdown', { request: { filePath: arguments[0], format: 'docx', markdown: arguments[1], documentPath: arguments[2] } }).then(
         (value) => { window.__exportAnswer = { ok: true, value }; },
         (error) => { window.__exportAnswer = { ok: false, error: String(error) }; });
       return null;`,
      [target, TEXT, file],
    );
    await waitFor(() => existsSync(pandoc.started), { timeoutMs: 60_000, what: 'pandoc to start the conversion' });

    await app.execute(`${EDITOR} editor.chain().setTextSelection(1).focus().run(); return null;`);
    await typeKeys('zqxtyped ');
    await waitFor(() => app.execute(`${EDITOR} return editor.state.doc.textBetween(0, 40, ' ').includes('zqxtyped');`), {
      what: 'the typed word in the editor',
    });
    assert.equal(await app.execute('return window.__exportAnswer;'), null, 'the export is still running');
    await app.screenshot('export-typing-while-exporting');

    writeFileSync(pandoc.release, '');
    const answer = await waitFor(() => app.execute('return window.__exportAnswer;'), { timeoutMs: 120_000, what: 'the export to answer' });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(answer.value.filePath, target);
    assert.ok(existsSync(target), 'the Word file is written');
  });
});
