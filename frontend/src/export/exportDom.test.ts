// @vitest-environment jsdom
import { describe, expect, test, vi } from 'vitest';
import { cleanExportDom, inlineExportMedia, normalizeExportDom } from './exportDom';
import { createMediaFetcher } from './mediaFetcher';

function tree(html: string): HTMLElement {
  const root = document.createElement('div');
  root.setAttribute('contenteditable', 'true');
  root.innerHTML = html;
  return root;
}

/** A resolveAsset that answers each reference with the URL `urlOf` gives it. */
function resolvingTo(urlOf: (reference: string) => string) {
  return vi.fn(async (_path: string, reference: string) => ({
    assetPath: reference,
    byteSize: 3,
    exists: true,
    fileName: reference,
    isExternal: false,
    mimeType: 'image/png',
    url: urlOf(reference),
  }));
}

describe('cleaning the captured tree', () => {
  test('editing chrome and attributes go', () => {
    const root = tree(
      '<pre data-mendrel-copy-code="x"><button class="mendrel-code-copy-button">Copy</button><code>a</code></pre>' +
        '<div class="mendrel-mermaid"><div class="mendrel-mermaid-header">h</div><div class="mendrel-mermaid-editor-panel">p</div><svg></svg></div>' +
        '<p tabindex="0" spellcheck="false" class="ProseMirror-selectednode keep">x<br class="ProseMirror-trailingBreak"></p>' +
        '<img draggable="true" src="a.png" srcset="a2.png 2x">' +
        '<p>m <span class="mendrel-math-node"><span class="mendrel-math-preview">x</span><input class="mendrel-math-input" hidden></span></p>' +
        '<section class="mendrel-html-block"><div class="mendrel-html-block-preview">h</div><textarea class="mendrel-html-block-textarea" hidden></textarea></section>' +
        '<p data-placeholder="Start writing" class="is-empty"></p>',
    );
    cleanExportDom(root);
    expect(root.outerHTML).toBe(
      '<div><pre><code>a</code></pre><div class="mendrel-mermaid"><svg></svg></div><p class="keep">x</p><img src="a.png">' +
        '<p>m <span class="mendrel-math-node"><span class="mendrel-math-preview">x</span></span></p>' +
        '<section class="mendrel-html-block"><div class="mendrel-html-block-preview">h</div></section><p class="is-empty"></p></div>',
    );
  });

  test.each([
    ['<img src="mendrel-asset://localhost/docs/photo%20one.png?v=1" alt="photo one.png">', ''],
    ['<img src="./a/photo.png?v=2" alt="photo.png" title="photo.png">', ''],
    ['<img src="photo.png" data-file-name="Shot.png" alt="url(\'Shot.png\')">', ''],
    ['<img src="photo.png" alt="A real description" title="Hover text">', 'A real description'],
  ])('an alt that is only the file name is emptied: %s', (html, alt) => {
    const root = tree(html);
    cleanExportDom(root);
    const image = root.querySelector('img')!;
    expect(image.getAttribute('alt')).toBe(alt);
    expect(image.hasAttribute('title')).toBe(false);
  });

  test('a caption equal to the file name disappears, a real one stays', () => {
    const root = tree(
      '<figure><img src="x/chart.png"><figcaption>chart.png</figcaption></figure>' +
        '<figure><img src="x/chart.png"><figcaption>Sales by month</figcaption></figure>',
    );
    cleanExportDom(root);
    expect(Array.from(root.querySelectorAll('figcaption'), (node) => node.textContent)).toEqual(['Sales by month']);
  });
});

describe('normalising the captured tree', () => {
  test('a done task keeps its checkbox checked, an open one unchecked', () => {
    const item = (checked: boolean) =>
      `<li data-type="taskItem" data-checked="${checked}"><label><input type="checkbox"></label><div><p>task</p></div></li>`;
    const root = tree(`<ul data-type="taskList">${item(true)}${item(false)}</ul>`);
    normalizeExportDom(root);
    expect([...root.querySelectorAll('input')].map((box) => box.hasAttribute('checked'))).toEqual([true, false]);
  });

  test('details become sections, inner ones first; hidden previews show', () => {
    const root = tree(
      '<div class="mendrel-html-block-preview" hidden>raw</div>' +
        '<details><summary> Outer </summary><p>one</p><details><p>inner</p></details></details>',
    );
    normalizeExportDom(root);
    expect(root.innerHTML).toBe(
      '<div class="mendrel-html-block-preview">raw</div>' +
        '<section class="markdown-export-details"><div class="markdown-export-details-summary">Outer</div><div class="markdown-export-details-body"><p>one</p>' +
        '<section class="markdown-export-details"><div class="markdown-export-details-summary">Details</div><div class="markdown-export-details-body"><p>inner</p></div></section>' +
        '</div></section>',
    );
  });

  test.each([
    ['<audio src="media/Song%20One.mp3?x=1"></audio>', 'Audio', 'Song%20One.mp3'],
    ['<audio src="https://x.example/a/Song%20One.mp3"></audio>', 'Audio', 'Song One.mp3'],
    ['<video><source src=" clips/a.mp4 "></video>', 'Video', 'a.mp4'],
    ['<iframe src="https://maps.example.com/"></iframe>', 'Embedded content', 'maps.example.com'],
    ['<video></video>', 'Video', 'Media source unavailable'],
  ])('%s becomes a box', (html, title, detail) => {
    const root = tree(html);
    normalizeExportDom(root);
    expect(root.querySelector('.markdown-export-media-fallback-title')!.textContent).toBe(title);
    expect(root.querySelector('.markdown-export-media-fallback-detail')!.textContent).toBe(detail);
  });
});

describe('inlining media', () => {
  test('each reference once, at the same time; failures keep their reference, an asset URL its path', async () => {
    const asset = 'mendrel-asset://localhost/read?assetPath=.%2Fgone.png';
    const root = tree(
      `<img src="a.png"><img src="a.png"><img src="${asset}"><img src="https://cdn.example.com/x.png">` +
        '<video src="v.mp4" poster="p.png"></video><a href="mailto:x"><img src="#frag"></a>' +
        '<svg xmlns="http://www.w3.org/2000/svg"><image href="s.png"></image></svg>',
    );
    const started: string[] = [];
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const fetchMedia = vi.fn(async (_path: string, reference: string) => {
      started.push(reference);
      await gate;
      return ['a.png', 'v.mp4', 'p.png', 's.png'].includes(reference) ? `data:x;base64,${btoa(reference)}` : null;
    });
    const done = inlineExportMedia(root, '/w/doc.md', fetchMedia);
    await Promise.resolve();
    expect(started.length).toBe(fetchMedia.mock.calls.length);
    release();
    await done;
    const sources = Array.from(root.querySelectorAll('img'), (image) => image.getAttribute('src'));
    expect(sources).toEqual([
      `data:x;base64,${btoa('a.png')}`,
      `data:x;base64,${btoa('a.png')}`,
      './gone.png',
      'https://cdn.example.com/x.png',
      '#frag',
    ]);
    expect(root.querySelector('video')!.getAttribute('poster')).toBe(`data:x;base64,${btoa('p.png')}`);
    expect(root.querySelector('image')!.getAttribute('href')).toBe(`data:x;base64,${btoa('s.png')}`);
    expect(fetchMedia.mock.calls.map((call) => call[1])).not.toContain('#frag');
  });

  test('the fetcher resolves relative references, fetches each once per export and keeps no failure', async () => {
    const resolveAsset = resolvingTo((reference) => `mendrel-asset://localhost/read?assetPath=${reference}`);
    const fetchExportMedium = vi.fn(async (url: string) => ({ dataUrl: `data:image/png;base64,${btoa(url)}` }));
    let fail = true;
    const fetchSpy = vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => (fail ? new Response('', { status: 404 }) : new Response('PNG')));
    try {
      const first = createMediaFetcher({ resolveAsset, fetchExportMedium });
      expect(await Promise.all([first('/w/d.md', 'a.png'), first('/w/d.md', 'a.png')])).toEqual([null, null]);
      expect(fetchSpy).toHaveBeenCalledTimes(1);
      expect(fetchSpy.mock.calls[0]![0]).toBe('mendrel-asset://localhost/read?assetPath=a.png');
      fail = false;
      const second = createMediaFetcher({ resolveAsset, fetchExportMedium });
      expect(await second('/w/d.md', 'a.png')).toMatch(/^data:.*;base64,UE5H$/);
      expect(resolveAsset).toHaveBeenCalledTimes(2);
    } finally {
      fetchSpy.mockRestore();
    }
  });

  test('the page reads no web address or file itself: the desktop side judges each', async () => {
    const resolveAsset = resolvingTo((reference) => `http://127.0.0.1:4000/token/asset?assetPath=${encodeURIComponent(reference)}`);
    const fetchExportMedium = vi.fn(async (url: string) => {
      if (url.startsWith('http://127.0.0.1:4000/token/')) return { dataUrl: 'data:image/png;base64,SU4=' };
      throw new Error('address 10.0.0.1 is not on the public internet');
    });
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockImplementation(async () => new Response('PAGE'));
    try {
      const withDesktop = createMediaFetcher({ resolveAsset, fetchExportMedium });
      expect(await withDesktop('/w/d.md', 'http://10.0.0.1/a.png')).toBeNull();
      expect(await withDesktop('/w/d.md', 'file:///home/u/.ssh/id%20key')).toBe('data:image/png;base64,SU4=');
      expect(resolveAsset).toHaveBeenLastCalledWith('/w/d.md', '/home/u/.ssh/id key');
      const withoutDesktop = createMediaFetcher(null);
      expect(await withoutDesktop('/w/d.md', 'http://127.0.0.1:9/a.png')).toBeNull();
      expect(await withoutDesktop('/w/d.md', 'FILE:///etc/passwd')).toBeNull();
      expect(fetchSpy).not.toHaveBeenCalled();
      expect(fetchExportMedium.mock.calls.map((call) => call[0])).toEqual([
        'http://10.0.0.1/a.png',
        'http://127.0.0.1:4000/token/asset?assetPath=%2Fhome%2Fu%2F.ssh%2Fid%20key',
      ]);
    } finally {
      fetchSpy.mockRestore();
    }
  });
});
