// Full-window previews in the real app: a double-clicked image and a diagram opened from its view
// button zoom with keys and the wheel, pan by dragging, reset and close, with the real pointer and
// keyboard; a click beside an image selects it; none of this changes the document.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';

import { freshEnvironment, startApp, waitFor, x11 } from './harness.mjs';

const DOCUMENT = [
  '# Previews',
  '',
  '![shape](./notes.assets/shape.svg)',
  '',
  '```mermaid',
  'graph TD',
  'A-->B',
  '```',
  '',
  'Between the diagrams.',
  '',
  '```mermaid',
  'graph TD',
  'A-->(((',
  '```',
  '',
].join('\n');

const SHAPE = '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160"><rect width="240" height="160" fill="#3b82f6"/></svg>';

const count = (app, selector) => app.execute(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
const zoomText = (app) => app.execute("return document.querySelector('.preview-overlay .preview-zoom-value')?.textContent ?? null;");
const contentTransform = (app) => app.execute("return document.querySelector('.preview-overlay .preview-content')?.style.transform ?? null;");
const moveTo = (point) => x11('xdotool', ['mousemove', String(point.x), String(point.y)]);

describe('rendered editor previews', () => {
  let app;
  let file;

  before(async () => {
    const env = freshEnvironment('rendered-previews');
    const workspace = join(env.HOME, 'Notes');
    mkdirSync(join(workspace, 'notes.assets'), { recursive: true });
    writeFileSync(join(workspace, 'notes.assets', 'shape.svg'), SHAPE);
    file = join(workspace, 'notes.md');
    writeFileSync(file, DOCUMENT);
    app = await startApp({ env });
    await app.waitUntilShown();
    await app.addWorkspaceFolder(workspace);
    await waitFor(async () => (await count(app, '.mendrel-prosemirror img.mendrel-image')) === 1, { what: 'the document in the rendered editor' });
    const image = () => app.execute("const image = document.querySelector('.mendrel-prosemirror img.mendrel-image'); return { src: image.src, width: image.naturalWidth, complete: image.complete };");
    await waitFor(async () => (await image()).width === 240, { what: 'the image loaded' }).catch(async (error) => {
      throw new Error(`${error.message}; the image is ${JSON.stringify(await image())}`);
    });
    await waitFor(async () => (await count(app, '.mendrel-mermaid-preview svg')) === 1 && (await count(app, '.mendrel-mermaid-preview.is-error')) === 1, {
      what: 'one diagram drawn and one failed',
      timeoutMs: 20_000,
    });
  });

  after(async () => {
    await app?.stop();
  });

  test('a double-clicked image zooms with keys and the wheel, pans by dragging, resets and closes', async () => {
    const image = await app.screenPoint('.mendrel-prosemirror img.mendrel-image');
    await moveTo(image);
    await x11('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
    await waitFor(async () => (await count(app, '.image-preview-overlay')) === 1, { what: 'the image preview' });
    assert.equal(await app.execute("return document.querySelector('.image-preview-overlay img').alt;"), 'shape');
    assert.equal(await zoomText(app), '100%');

    for (let step = 0; step < 5; step += 1) await app.keys('plus');
    await waitFor(async () => (await zoomText(app)) === '200%', { what: 'five steps in to 200 %' });
    assert.equal(await count(app, '.image-preview-overlay img.is-zoomed'), 1);

    const centre = await app.screenPoint('.image-preview-overlay .preview-stage');
    await app.pointerDrag(centre, { x: centre.x + 120, y: centre.y + 60 });
    await waitFor(async () => (await contentTransform(app)) === 'translate(120px, 60px) scale(2)', { what: 'the image panned' });
    await app.keys('minus');
    await waitFor(async () => (await contentTransform(app)) === 'translate(108px, 54px) scale(1.8)', { what: 'the pan scaled with the zoom' });
    await app.screenshot('rendered-previews-image');

    await app.keys('0');
    await waitFor(async () => /^translate\(0px(?:, 0px)?\) scale\(1\)$/.test(await contentTransform(app)), { what: 'the reset to 100 % and the centre' }).catch(
      async (error) => {
        throw new Error(`${error.message}; the transform is ${await contentTransform(app)}`);
      },
    );
    assert.equal(await count(app, '.image-preview-overlay img.is-zoomed'), 0);
    // The wheel: down zooms out, up zooms in.
    await moveTo(centre);
    await x11('xdotool', ['click', '5']);
    await waitFor(async () => (await zoomText(app)) === '80%', { what: 'a wheel step out' });
    await x11('xdotool', ['click', '4']);
    await waitFor(async () => (await zoomText(app)) === '100%', { what: 'a wheel step in' });

    await app.keys('Escape');
    await waitFor(async () => (await count(app, '.image-preview-overlay')) === 0, { what: 'the preview to close' });
    assert.equal(await app.execute("return document.activeElement?.closest('.mendrel-prosemirror') !== null;"), true, 'the editor has the focus back');
  });

  test('a diagram opens from its view button; a failed one shows its error; one being edited has no button', async () => {
    const diagram = '.mendrel-mermaid-node:has(svg)';
    await app.execute(`document.querySelector(${JSON.stringify(diagram)}).scrollIntoView({ block: 'center' }); return null;`);
    await moveTo(await app.screenPoint(diagram, { x: 0.5, y: 0.5 }));
    await waitFor(async () => (await count(app, '.mermaid-control-btn')) === 1, { what: 'the view button' });
    await app.screenshot('rendered-previews-view-button');
    // The pointer travels out of the diagram to the button, which waits for it.
    await moveTo(await app.screenPoint(diagram, { x: 0.02, y: 0.2 }));
    await sleep(100);
    await app.pointerClick(await app.screenPoint('.mermaid-control-btn'));
    await waitFor(async () => (await count(app, '.mermaid-preview-overlay .mermaid-preview-canvas svg')) === 1, { what: 'the diagram preview' });
    assert.equal(await count(app, '.mermaid-control-btn'), 0);
    assert.equal(await app.execute("return document.querySelector('.mermaid-preview-overlay').getAttribute('aria-label');"), 'Mermaid preview');
    const frame = await app.execute(
      "const svg = document.querySelector('.mermaid-preview-canvas svg'); return { viewBox: svg.getAttribute('viewBox'), width: svg.getAttribute('width') };",
    );
    assert.match(frame.viewBox, /^-?[\d.]+ -?[\d.]+ [\d.]+ [\d.]+$/);
    assert.match(frame.width, /^\d+$/);
    await app.keys('plus');
    await waitFor(async () => (await zoomText(app)) === '120%', { what: 'the diagram zoomed in' });
    await app.screenshot('rendered-previews-diagram');
    await app.clickByText('.mermaid-preview-overlay button', 'Reset view');
    await waitFor(async () => (await zoomText(app)) === '100%', { what: 'the view reset' });
    await app.pointerClick(await app.screenPoint('.mermaid-preview-overlay button[aria-label="Close preview"]'));
    await waitFor(async () => (await count(app, '.mermaid-preview-overlay')) === 0, { what: 'the diagram preview to close' });

    const failed = '.mendrel-mermaid-node:has(.is-error)';
    await app.execute(`document.querySelector(${JSON.stringify(failed)}).scrollIntoView({ block: 'center' }); return null;`);
    await moveTo(await app.screenPoint(failed, { x: 0.5, y: 0.5 }));
    await waitFor(async () => (await count(app, '.mermaid-control-btn')) === 1, { what: 'the failed diagram\'s view button' });
    await app.pointerClick(await app.screenPoint('.mermaid-control-btn'));
    await waitFor(async () => (await count(app, '.mermaid-preview-overlay .mermaid-preview-message.is-error')) === 1, { what: 'the error in the preview' });
    assert.match(await app.execute("return document.querySelector('.mermaid-preview-message').textContent;"), /^Mermaid render failed/);
    assert.equal(await app.execute("return getComputedStyle(document.querySelector('.mermaid-preview-message')).color;"), 'rgb(220, 38, 38)');
    await app.keys('Escape');
    await waitFor(async () => (await count(app, '.mermaid-preview-overlay')) === 0, { what: 'the error preview to close' });

    // Editing the diagram: its source editor opens and the button stays away.
    await app.pointerClick(await app.screenPoint(`${failed} .mendrel-mermaid-preview`));
    await waitFor(() => app.execute("return document.activeElement?.closest('.mendrel-mermaid-node.is-editing') !== null;"), { what: 'the diagram source editor' });
    await moveTo(await app.screenPoint('.mendrel-mermaid-node.is-editing', { x: 0.5, y: 0.3 }));
    await sleep(400);
    assert.equal(await count(app, '.mermaid-control-btn'), 0, 'a diagram being edited shows a view button');
    await app.keys('Escape');
  });

  test('a click in the empty space beside an image selects it', async () => {
    await app.execute("document.querySelector('.mendrel-prosemirror img.mendrel-image').scrollIntoView({ block: 'center' }); return null;");
    await app.pointerClick(await app.screenPoint('.mendrel-prosemirror p:has(> img.mendrel-image)', { x: 0.9, y: 0.5 }));
    await waitFor(() => app.execute("return document.querySelector('.mendrel-prosemirror img.mendrel-image.ProseMirror-selectednode') !== null;"), {
      what: 'the image selected',
    });
    assert.equal(await app.execute("return document.activeElement?.closest('.mendrel-prosemirror') != null;"), true, 'the editor has the focus');
  });

  test('looking at previews left the document as it was', async () => {
    assert.equal(
      await app.execute("return document.querySelector('.editor-tab.active .editor-tab-dirty')?.classList.contains('is-dirty') ?? false;"),
      false,
    );
    assert.equal(readFileSync(file, 'utf8'), DOCUMENT);
    assert.deepEqual(await app.pageErrors(), []);
  });
});
