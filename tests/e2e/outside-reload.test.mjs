// A long real README open in the rendered editor and rewritten by another program while it has no
// edits of its own: the tab takes the new text and the view stays where the user was reading,
// also while the user turns to that other program and back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ROOT, ensureWindowManager, stopProcess, waitFor, x11 } from './harness.mjs';
import { editorText, openRenderedDocument, saveAndRead } from './rendered-document.mjs';

const README = readFileSync(join(ROOT, 'frontend/node_modules/ajv/README.md'), 'utf8');

describe('a clean document rewritten outside', () => {
  let wm;
  let app;
  let file;
  let revision = 0;
  before(async () => {
    wm = await ensureWindowManager();
    ({ app, file } = await openRenderedDocument('outside-reload', 'README.md', README, 'Another JSON Schema Validator', {
      timeoutMs: 60_000,
    }));
  });
  after(async () => {
    await app?.stop();
    if (wm) await stopProcess(wm);
  });

  const scrollTop = () => app.execute("return Math.round(document.querySelector('.editor-scroll-area').scrollTop);");

  // Wheels the view with the real pointer until `reached` holds for its offset; answers where it rests.
  async function wheelUntil(button, reached) {
    const point = await app.screenPoint('.editor-scroll-area');
    await x11('xdotool', ['mousemove', String(point.x), String(point.y)]);
    await waitFor(
      async () => {
        if (reached(await scrollTop())) return true;
        await x11('xdotool', ['click', '--repeat', '60', '--delay', '5', button]);
        return false;
      },
      { timeoutMs: 60_000, what: 'the wheel to move the view' },
    );
    // The wheel scrolls smoothly: let it come to rest.
    let last = -1;
    await waitFor(async () => last === (last = await scrollTop()), {
      intervalMs: 300,
      what: 'the view to rest',
    });
    return last;
  }

  // Another program rewrites the file; resolves once the tab shows the new text.
  async function rewrite() {
    revision += 1;
    const marker = `Rewritten outside ${revision}`;
    writeFileSync(file, README.replace('The fastest JSON', `${marker}. The fastest JSON`));
    await waitFor(async () => (await editorText(app))?.includes(marker), {
      what: 'the reloaded text',
    });
  }

  test('the view stays at the top while the user turns to the program that rewrites the file, and back', async () => {
    // The caret far below, where the user last worked; the user reads the top.
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p'));
    await waitFor(() => app.execute("return document.hasFocus() && document.activeElement?.classList.contains('mendrel-prosemirror');"), {
      what: 'the caret in the editor',
    });
    await app.keys('ctrl+End');
    await waitFor(async () => (await scrollTop()) > 20_000, {
      what: 'the view at the end',
    });
    await wheelUntil('4', (offset) => offset === 0);

    const other = spawn('xmessage', ['-geometry', '320x90+40+40', 'Another program'], { stdio: 'ignore' });
    try {
      const otherWindow = await waitFor(
        async () => (await x11('xdotool', ['search', '--onlyvisible', '--class', 'xmessage']).catch(() => '')).split('\n')[0],
        { what: 'the other program’s window' },
      );
      await x11('xdotool', ['windowactivate', '--sync', otherWindow]);
      await waitFor(async () => !(await app.execute('return document.hasFocus();')), { what: 'the app to lose the focus' });
      // Where the view rests a moment after each step.
      const rested = async () => {
        await sleep(1500);
        return scrollTop();
      };
      const away = await rested();
      await rewrite();
      const reloaded = await rested();
      await x11('xdotool', ['windowactivate', '--sync', await app.windowId()]);
      await waitFor(() => app.execute('return document.hasFocus();'), { what: 'the app to take the focus back' });
      const back = await rested();
      assert.deepEqual({ away, reloaded, back }, { away: 0, reloaded: 0, back: 0 });
    } finally {
      other.kill();
    }
    // The caret is still where the user left it: typing goes there, and brings it into view.
    await app.keys('x');
    await waitFor(async () => (await scrollTop()) > 20_000, {
      what: 'the view at the caret after typing',
    });
    await saveAndRead(app, file, (text) => text.trimEnd().endsWith('x'), 'the typed letter saved at the end');
  });

  test('the view stays where the user had scrolled to', async () => {
    const at = await wheelUntil('4', (offset) => offset < 12_000);
    await rewrite();
    const offsets = [];
    for (let sample = 0; sample < 10; sample++) {
      offsets.push(await scrollTop());
      await sleep(200);
    }
    assert.ok(
      offsets.every((offset) => Math.abs(offset - at) <= 2),
      `${at}: ${JSON.stringify(offsets)}`,
    );
  });
});
