// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { sanitizeHtml } from './sanitize';

// [hostile HTML, text that must not survive]
const hostile: [string, string][] = [
  ['<script>window.mendrel.invoke("x")</script>', '<script'],
  ['<img src="x" onerror="window.mendrel.invoke(1)">', 'onerror'],
  ['<body onload="alert(1)">', 'onload'],
  ['<a href="#" onclick="alert(1)">x</a>', 'onclick'],
  ['<a href="javascript:alert(1)">x</a>', 'javascript:'],
  ['<a href="JaVaScRiPt:alert(1)">x</a>', 'alert'],
  ['<iframe srcdoc="<script>alert(1)</script>"></iframe>', 'srcdoc'],
  ['<iframe src="javascript:alert(1)"></iframe>', 'javascript:'],
  ['<svg><script>alert(1)</script></svg>', '<script'],
  ['<math><mi><style><img src=x onerror=alert(1)></style></mi></math>', 'onerror'],
  ['<object data="evil.swf"></object>', '<object'],
  ['<embed src="evil.swf">', '<embed'],
  ['<form action="https://evil.example"><input></form>', '<form'],
  ['<meta http-equiv="refresh" content="0;url=https://evil.example">', 'refresh'],
  ['<base href="https://evil.example/">', '<base'],
  ['<video src="v.mp4" onloadstart="alert(1)"></video>', 'onloadstart'],
  ['<details open ontoggle="alert(1)"><summary>s</summary></details>', 'ontoggle'],
];

describe('sanitizeHtml', () => {
  test.each(hostile)('%s', (html, forbidden) => {
    expect(sanitizeHtml(html).toLowerCase()).not.toContain(forbidden.toLowerCase());
  });

  test('iframes are always sandboxed; only remote https pages may run scripts', () => {
    expect(sanitizeHtml('<iframe src="https://www.youtube.com/embed/abc" sandbox="allow-top-navigation"></iframe>')).toContain(
      'sandbox="allow-scripts allow-same-origin allow-popups allow-presentation"',
    );
    expect(sanitizeHtml('<iframe src="page.html"></iframe>')).toContain('sandbox=""');
  });

  test("the dialect's own markup survives", () => {
    const html =
      '<section class="callout" data-callout-type="note" data-mendrel-callout="true" data-mendrel-original-markdown="x"><div class="callout-title">Note</div></section>' +
      '<audio controls src="a.mp3"></audio><video controls src="v.mp4" poster="p.png"></video><details><summary>S</summary>B</details>';
    const clean = sanitizeHtml(html);
    for (const kept of [
      'data-mendrel-callout="true"',
      'data-mendrel-original-markdown="x"',
      '<audio',
      '<video',
      'poster="p.png"',
      '<details>',
      '<summary>',
    ]) {
      expect(clean).toContain(kept);
    }
  });
});
