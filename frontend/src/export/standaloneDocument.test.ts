// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { buildExportDocument, EXPORT_CUSTOM_PROPERTIES } from './standaloneDocument';

function sheet(css: string): CSSStyleSheet {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.append(style);
  const loaded = style.sheet!;
  style.remove();
  return loaded;
}

describe('the standalone export document', () => {
  const values: Record<string, string> = { '--background': ' #fff ', '--font-sans': 'Inter, sans-serif', '--muted': '   ' };
  const rootStyle = { getPropertyValue: (name: string) => values[name] ?? '' };
  const styleSheets = [
    sheet(
      '@import url("fonts.css");\n.markdown-body h1 { color: red; }\n.sidebar { color: blue; }\n' +
        '@media (max-width: 600px) { .mendrel-editor p { margin: 0; } .sidebar { display: none; } }\n' +
        '@media print { .other { color: green; } }\n@font-face { font-family: X; src: url(x.woff2); }',
    ),
  ];

  test('line by line', () => {
    const lines = buildExportDocument('<p>Body</p>', 'A & <B> "C"', 'dark', { rootStyle, styleSheets }).split('\n');
    expect(lines.slice(0, 7)).toEqual([
      '<!doctype html>',
      '<html data-theme="dark">',
      '<head>',
      '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1">',
      '<title>A &amp; &lt;B&gt; &quot;C&quot;</title>',
      '<style>',
    ]);
    expect(lines.slice(-10)).toEqual([
      '<body>',
      '<main class="markdown-body markdown-export-body">',
      '<div class="mendrel-editor">',
      '<div class="ProseMirror markdown-export-content">',
      '<p>Body</p>',
      '</div>',
      '</div>',
      '</main>',
      '</body>',
      '</html>',
    ]);
    const styles = lines.slice(7, lines.indexOf('</style>')).join('\n').split('\n\n');
    expect(styles[0]).toBe(':root {\n  color-scheme: dark;\n  --background: #fff;\n  --font-sans: Inter, sans-serif;\n}');
    const carried = styles[1]!.split('\n');
    expect(carried[0]).toMatch(/^@import url\("?fonts\.css"?\)/);
    expect(carried.slice(1).map((rule) => rule.replace(/\s+/g, ''))).toEqual([
      '.markdown-bodyh1{color:red;}',
      '@media(max-width:600px){',
      '.mendrel-editorp{margin:0px;}',
      '}',
    ]);
    const fixed = styles[2]!.split('\n');
    expect(fixed).toHaveLength(13);
    expect(fixed[0]).toBe('* { box-sizing: border-box; }');
    expect(fixed[12]).toMatch(/^\.markdown-export-media-fallback-detail \{/);
  });

  test('carries 26 custom properties', () => {
    expect(new Set(EXPORT_CUSTOM_PROPERTIES).size).toBe(26);
  });
});
