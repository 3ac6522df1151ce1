// The Markdown a Word or LaTeX export hands pandoc: the page's own HTML and task
// boxes in forms pandoc reads, and each diagram drawn to a PNG sent along.
import type { ExportGeneratedAsset } from '../bridge';
import { replaceElements, type ElementSyntax } from '../editor/markdown/elements';
import { inertText } from '../editor/markdown/inertHtml';
import { mediaSourceLabel } from './exportDom';

export interface PreparedMarkdown {
  assets: ExportGeneratedAsset[];
  markdown: string;
}

const FENCE_OPEN = /^ {0,3}(`{3}|~{3})[ \t]*[A-Za-z0-9_+#.-]*[ \t]*$/;

function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

function isFenceClose(line: string, fence: string): boolean {
  return new RegExp(`^ {0,3}${fence === '```' ? '```' : '~~~'}[ \\t]*$`).test(line);
}

/** Applies the conversion to every run of lines outside fenced code. */
export function replaceOutsideCodeFences(text: string, convert: (run: string) => string): string {
  const out: string[] = [];
  let gathered: string[] = [];
  let fence: string | null = null;
  const flush = () => {
    if (gathered.length > 0) out.push(convert(gathered.join('\n')));
    gathered = [];
  };
  for (const line of normalizeLineEnds(text).split('\n')) {
    if (fence !== null) {
      out.push(line);
      if (isFenceClose(line, fence)) fence = null;
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      flush();
      out.push(line);
      fence = open[1]!;
      continue;
    }
    gathered.push(line);
  }
  flush();
  return out.join('\n');
}

/** An element of one of `names` ("a|b"), any letter case, from its start tag to its closing tag. */
function element(names: string): ElementSyntax {
  return { opening: new RegExp(`<(${names})\\b`, 'gi'), tagEnd: '>', closing: (name) => `</${name}\\s*>`, flags: 'i' };
}

function plainText(html: string): string {
  return inertText(html).replace(/\s+/g, ' ').trim();
}

/** <mark>text</mark> becomes ==text==; an empty mark goes. */
export function convertMarkTags(text: string): string {
  return replaceElements(text, element('mark'), ({ inner }) => {
    const content = plainText(inner);
    return content === '' ? '' : `==${content}==`;
  });
}

const TASK_ITEM = /^([ \t]*)(?:[-+*]|\d+[.)])[ \t]*\[([xX ]?)\][ \t]*(.*)$/;

/** Each task item becomes a paragraph of its own, opened by a ballot box. */
export function convertTaskListItems(text: string): string {
  const lines = text.split('\n');
  const out: string[] = [];
  lines.forEach((line, index) => {
    const item = TASK_ITEM.exec(line);
    if (!item) {
      out.push(line);
      return;
    }
    const indent = item[1]!.replace(/\t/g, '  ').slice(0, 3);
    const checked = item[2] === 'x' || item[2] === 'X';
    const content = item[3]!.trim();
    const box = checked ? `☑${content ? ` ~~${content}~~` : ''}` : `☐${content ? ` ${content}` : ''}`;
    if (out.length > 0 && out[out.length - 1] !== '') out.push('');
    out.push(indent + box);
    const next = lines[index + 1];
    if (next !== undefined && next.trim() !== '') out.push('');
  });
  return out.join('\n');
}

const NAMED_ENTITIES: Record<string, string> = { amp: '&', apos: "'", gt: '>', lt: '<', nbsp: '\u00a0', quot: '"' };

function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#\d+|[A-Za-z]+);/g, (whole, name: string) => {
    if (name.startsWith('#')) {
      const code = /^#[xX]/.test(name) ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      try {
        return String.fromCodePoint(code);
      } catch {
        return whole;
      }
    }
    return NAMED_ENTITIES[name.toLowerCase()] ?? whole;
  });
}

function attributeOf(startTag: string, name: string): string {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'>]+))`, 'i').exec(startTag);
  return match ? decodeEntities(match[1] ?? match[2] ?? match[3] ?? '').trim() : '';
}

const EMBED_KINDS: Record<string, string> = { audio: 'Audio', video: 'Video', iframe: 'Embedded content' };

function convertEmbeds(text: string): string {
  return replaceElements(text, element('audio|video|iframe'), ({ name, tag: startTag, inner }) => {
    const kind = EMBED_KINDS[name]!;
    const source = attributeOf(startTag, 'src');
    let label = attributeOf(startTag, 'title') || attributeOf(startTag, 'aria-label');
    if (label === '') label = source ? `${kind}: ${mediaSourceLabel(source)}` : plainText(inner);
    if (source) {
      const text = (label || kind).replace(/[\\[\]]/g, '\\$&');
      const target = source.replace(/[()\\]/g, '\\$&').replace(/\s/g, '%20');
      return `\n\n[${text}](${target})\n\n`;
    }
    return label ? `\n\n${label}\n\n` : '';
  });
}

function convertDetails(text: string): string {
  return replaceElements(text, element('details'), ({ inner }) => {
    const summaryMatch = /<summary\b[^>]*>([\s\S]*?)<\/summary\s*>/i.exec(inner);
    const summary = summaryMatch ? plainText(summaryMatch[1]!) : 'Details';
    const body = plainText(summaryMatch ? inner.replace(summaryMatch[0], '') : inner);
    if (summary === '' && body === '') return '';
    let block = '\n\n';
    if (summary !== '') block += `**${summary.replace(/[\\*_`[\]]/g, '\\$&')}**`;
    if (body !== '') block += `\n\n${body}`;
    return `${block}\n\n`;
  });
}

/** Audio, video and frames become link paragraphs; details a bold title and its text. */
export function convertEmbeddedHtml(text: string): string {
  return convertDetails(convertEmbeds(text));
}

const DIAGRAM_OPEN = /^( {0,3})(`{3}|~{3})[ \t]*(?:mermaid|mmd)[ \t]*$/i;

export interface DiagramRenderers {
  renderMermaidSvg: (source: string) => Promise<string>;
  renderSvgToPng: (svg: string) => Promise<string>;
}

/**
 * The line closing a fence opened at `index`, or -1. A fence string found unclosed after one
 * line is unclosed after every later one, so each is searched for at most once to the end.
 */
function fenceClose(lines: string[], index: number, fence: string, unclosedAfter: Map<string, number>): number {
  const unclosed = unclosedAfter.get(fence);
  if (unclosed !== undefined && index >= unclosed) return -1;
  for (let at = index + 1; at < lines.length; at += 1) if (isFenceClose(lines[at]!, fence)) return at;
  unclosedAfter.set(fence, index);
  return -1;
}

/** Each diagram becomes an image of the generated assets, or its source under a notice when it cannot be drawn. */
export async function renderMermaidBlocks(markdown: string, renderers: DiagramRenderers): Promise<PreparedMarkdown> {
  const lines = normalizeLineEnds(markdown).split('\n');
  const out: string[] = [];
  const assets: ExportGeneratedAsset[] = [];
  const unclosedAfter = new Map<string, number>();
  for (let index = 0; index < lines.length; index += 1) {
    const open = DIAGRAM_OPEN.exec(lines[index]!);
    const end = open ? fenceClose(lines, index, open[2]!, unclosedAfter) : -1;
    if (!open || end < 0) {
      out.push(lines[index]!);
      continue;
    }
    const indent = open[1]!;
    const sourceLines = lines.slice(index + 1, end);
    index = end;
    const source = sourceLines.join('\n').trim();
    if (source === '') continue;
    const relativePath = `mendrel-export-assets/mermaid-${assets.length + 1}.png`;
    try {
      const dataUrl = await renderers.renderSvgToPng(await renderers.renderMermaidSvg(source));
      assets.push({ dataUrl, relativePath });
      out.push(`${indent}![](./${relativePath})`);
    } catch {
      out.push(
        `${indent}> Mermaid 图表导出时渲染失败，下面保留源代码。`,
        '',
        `${indent}\`\`\`text`,
        ...sourceLines.map((line) => indent + line),
        `${indent}\`\`\``,
      );
    }
  }
  return { assets, markdown: out.join('\n') };
}

/** The whole preparation, in order. */
export async function prepareMarkdownForPandoc(markdown: string, renderers: DiagramRenderers): Promise<PreparedMarkdown> {
  let text = markdown;
  for (const convert of [convertMarkTags, convertTaskListItems, convertEmbeddedHtml]) text = replaceOutsideCodeFences(text, convert);
  return renderMermaidBlocks(text, renderers);
}
