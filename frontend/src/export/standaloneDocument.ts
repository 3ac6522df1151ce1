// The standalone HTML document of an HTML, PDF or EPUB export: the captured body
// with the page's theme values and the editor's own rules, readable with no app.

export const EXPORT_CUSTOM_PROPERTIES = [
  '--background',
  '--foreground',
  '--muted',
  '--muted-foreground',
  '--border',
  '--accent',
  '--accent-foreground',
  '--editor-copy',
  '--code-background',
  '--surface-hover',
  '--table-border',
  '--table-border-soft',
  '--table-header-bg',
  '--table-row-alt',
  '--table-row-hover',
  '--table-selected',
  '--radius',
  '--editor-font-family',
  '--editor-font-size',
  '--editor-letter-spacing',
  '--editor-line-height',
  '--font-sans',
  '--font-mono',
  '--font-serif',
  '--info',
  '--success',
] as const;

const CARRIED_RULE_WORDS = [
  '.markdown-body',
  '.mendrel-editor',
  '.mendrel-html-block',
  '.mendrel-mermaid',
  '.tiptap-mathematics',
  '.katex',
  '.tableWrapper',
  '.mendrel-token',
];

const FIXED_EXPORT_RULES = [
  '* { box-sizing: border-box; }',
  'html, body { min-height: 100%; }',
  'body { margin: 0; padding: 48px 24px; background: var(--background); color: var(--foreground); font-family: var(--font-sans); }',
  '.markdown-export-body { max-width: 860px; margin: 0 auto; padding: 0; animation: none; }',
  '.markdown-export-body .mendrel-editor, .markdown-export-body .ProseMirror { min-height: 0; }',
  '.markdown-export-body .ProseMirror { padding: 0; outline: 0; }',
  '.markdown-export-body .mendrel-code-copy-button { display: none; }',
  '.markdown-export-details, .markdown-export-media-fallback { display: flex; flex-direction: column; gap: 8px; width: 100%; margin: var(--md-flow, 1.2rem) 0; padding: 14px 16px; border: 1px solid var(--border); border-radius: 8px; background: color-mix(in srgb, var(--foreground) 4%, transparent); color: var(--editor-copy); text-decoration: none; }',
  '.markdown-export-details-summary, .markdown-export-media-fallback-title { font-weight: 700; }',
  '.markdown-export-details-body { display: block; }',
  '.markdown-export-details-body > :first-child { margin-top: 0; }',
  '.markdown-export-details-body > :last-child { margin-bottom: 0; }',
  '.markdown-export-media-fallback-detail { color: var(--muted-foreground); font-family: var(--font-mono); font-size: 0.85em; overflow-wrap: anywhere; }',
];

/** Where the styles come from: the page by default. */
export interface StyleSource {
  rootStyle: Pick<CSSStyleDeclaration, 'getPropertyValue'>;
  styleSheets: Iterable<CSSStyleSheet>;
}

function pageStyleSource(): StyleSource {
  return { rootStyle: getComputedStyle(document.documentElement), styleSheets: Array.from(document.styleSheets) };
}

function escapeTitle(title: string): string {
  return title.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function rootBlock(theme: string, rootStyle: StyleSource['rootStyle']): string {
  const lines = [':root {', `  color-scheme: ${theme};`];
  for (const name of EXPORT_CUSTOM_PROPERTIES) {
    const value = rootStyle.getPropertyValue(name).trim();
    if (value !== '') lines.push(`  ${name}: ${value};`);
  }
  lines.push('}');
  return lines.join('\n');
}

function carriedRules(rules: CSSRuleList | readonly CSSRule[]): string[] {
  const carried: string[] = [];
  for (const rule of Array.from(rules)) {
    if (typeof CSSMediaRule !== 'undefined' && rule instanceof CSSMediaRule) {
      const inner = carriedRules(rule.cssRules);
      if (inner.length > 0) carried.push(`@media ${rule.conditionText} {`, ...inner, '}');
      continue;
    }
    const text = rule.cssText;
    if (text.startsWith('@import') || CARRIED_RULE_WORDS.some((word) => text.includes(word))) carried.push(text);
  }
  return carried;
}

function editorRules(styleSheets: Iterable<CSSStyleSheet>): string {
  const carried: string[] = [];
  for (const sheet of styleSheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // a sheet of another origin cannot be read
    }
    carried.push(...carriedRules(rules));
  }
  return carried.join('\n');
}

/** The whole document, line by line. */
export function buildExportDocument(body: string, title: string, theme: string, source: StyleSource = pageStyleSource()): string {
  const styles = [rootBlock(theme, source.rootStyle), editorRules(source.styleSheets), FIXED_EXPORT_RULES.join('\n')].join('\n\n');
  return [
    '<!doctype html>',
    `<html data-theme="${theme}">`,
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeTitle(title)}</title>`,
    '<style>',
    styles,
    '</style>',
    '</head>',
    '<body>',
    '<main class="markdown-body markdown-export-body">',
    '<div class="mendrel-editor">',
    '<div class="ProseMirror markdown-export-content">',
    body,
    '</div>',
    '</div>',
    '</main>',
    '</body>',
    '</html>',
  ].join('\n');
}
