// The picture of a PNG export: the web view draws a copy of the capture surface with the page's
// own style rules, as an SVG image, onto a canvas. Copying every element's computed style into
// the copy (what html-to-image does) made a 100 KB document take minutes; the rules give the same
// picture, since they are what the surface was laid out with.
import { getFontEmbedCSS } from 'html-to-image';
import { PngEncoder } from './pngInBackground';

// Properties an element takes from its parent: the surface's own values stand in for the page around it.
const INHERITED = [
  'color',
  'color-scheme',
  'caret-color',
  'cursor',
  'direction',
  'font-family',
  'font-size',
  'font-style',
  'font-weight',
  'font-stretch',
  'font-variant',
  'font-variant-ligatures',
  'font-variant-numeric',
  'font-feature-settings',
  'font-variation-settings',
  'font-kerning',
  'font-synthesis',
  'hyphens',
  'letter-spacing',
  'line-height',
  'list-style-type',
  'list-style-position',
  'overflow-wrap',
  'quotes',
  'tab-size',
  'text-align',
  'text-indent',
  'text-rendering',
  'text-shadow',
  'text-transform',
  'visibility',
  'white-space',
  'word-break',
  'word-spacing',
  'writing-mode',
  '-webkit-font-smoothing',
  'border-collapse',
  'border-spacing',
  'caption-side',
  'empty-cells',
];

/** The page's style rules as text, media rules resolved as the page resolves them; font faces apart. */
function pageRules(): string[] {
  const rules: string[] = [];
  const visit = (list: CSSRuleList) => {
    for (const rule of Array.from(list)) {
      if (rule instanceof CSSImportRule) {
        if (rule.styleSheet) visitSheet(rule.styleSheet);
      } else if (rule instanceof CSSMediaRule) {
        if (window.matchMedia(rule.conditionText).matches) visit(rule.cssRules);
      } else if (!(rule instanceof CSSFontFaceRule)) {
        rules.push(rule.cssText);
      }
    }
  };
  const visitSheet = (sheet: CSSStyleSheet) => {
    try {
      visit(sheet.cssRules);
    } catch {
      // a sheet of another origin cannot be read
    }
  };
  for (const sheet of Array.from(document.styleSheets)) visitSheet(sheet);
  return rules;
}

/** The surface's inherited values and every custom property the rules use, as one inline style. */
function surroundings(parent: Element, rules: string[]): string {
  const style = getComputedStyle(parent);
  const names = new Set(INHERITED);
  for (const rule of rules) for (const [, name] of rule.matchAll(/var\(\s*(--[\w-]+)/g)) names.add(name!);
  const declarations: string[] = [];
  for (const name of names) {
    const value = style.getPropertyValue(name).trim();
    if (value !== '') declarations.push(`${name}: ${value}`);
  }
  return declarations.join('; ');
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      // Pictures inside the image draw once it has decoded, a frame later.
      void image.decode().then(() => requestAnimationFrame(() => resolve(image)), reject);
    };
    image.onerror = () => reject(new Error('Unable to draw the image export.'));
    image.decoding = 'async';
    image.src = url;
  });
}

export interface PhotographOptions {
  width: number;
  height: number;
  pixelRatio: number;
  backgroundColor: string;
}

// Rows drawn and encoded at a time: a band of 3.5 MB rather than one canvas of the whole picture.
const BAND_ROWS = 512;

/** Whether what is drawn over the context's fill style comes out opaque. */
function isOpaque(context: CanvasRenderingContext2D): boolean {
  context.fillRect(0, 0, 1, 1);
  return context.getImageData(0, 0, 1, 1).data[3] === 255;
}

/** The target (in the page, laid out) drawn at `pixelRatio` as a PNG data URL. */
export async function photograph(target: HTMLElement, { width, height, pixelRatio, backgroundColor }: PhotographOptions): Promise<string> {
  const encoder = new PngEncoder();
  try {
    const rules = pageRules();
    const fonts = await getFontEmbedCSS(target);
    const frame = document.createElement('div');
    frame.setAttribute(
      'style',
      `${surroundings(target.parentElement ?? target, rules)}; width: ${width}px; height: ${height}px; overflow: hidden`,
    );
    const styles = document.createElement('style');
    styles.textContent = [fonts, ...rules].join('\n');
    frame.append(styles, target.cloneNode(true));
    const xhtml = new XMLSerializer().serializeToString(frame);
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
      `<foreignObject x="0" y="0" width="100%" height="100%">${xhtml}</foreignObject></svg>`;
    // As a data URL: the web view taints a canvas that draws an SVG with HTML inside from a blob URL.
    const image = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    const canvas = document.createElement('canvas');
    canvas.width = width * pixelRatio;
    canvas.height = Math.min(BAND_ROWS, height * pixelRatio);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('Unable to prepare the image export surface.');
    context.fillStyle = backgroundColor;
    const drawRows = (top: number, count: number) => {
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.fillRect(0, 0, canvas.width, count);
      context.drawImage(image, 0, top / pixelRatio, width, count / pixelRatio, 0, 0, canvas.width, count);
      return context.getImageData(0, 0, canvas.width, count).data;
    };
    return await encoder.encode(canvas.width, height * pixelRatio, BAND_ROWS, drawRows, isOpaque(context));
  } finally {
    encoder.close();
  }
}
