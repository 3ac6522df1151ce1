// A diagram's SVG drawn onto a canvas, for exports that take images only.

const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
const LONGEST_SIDE = 1800;
const SHORTEST_SIDE = 64;

export interface CssSize {
  width: number;
  height: number;
}

function positiveNumber(value: string | null): number {
  if (value === null || value.trim().endsWith('%')) return 0;
  const number = Number.parseFloat(value);
  return Number.isFinite(number) && number > 0 ? number : 0;
}

/** The size the SVG declares, held to 1,800 on its longer side and 64 at least; null when it declares none. */
export function declaredSvgSize(svg: string): CssSize | null {
  const root = new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
  let width = positiveNumber(root.getAttribute('width'));
  let height = positiveNumber(root.getAttribute('height'));
  if (!(width > 0 && height > 0)) {
    const box = (root.getAttribute('viewBox') ?? '')
      .trim()
      .split(/[\s,]+/)
      .map(Number);
    if (box.length !== 4 || box.some((part) => !Number.isFinite(part)) || !(box[2]! > 0 && box[3]! > 0)) return null;
    [width, height] = [box[2]!, box[3]!];
  }
  const scale = Math.min(1, LONGEST_SIDE / Math.max(width, height));
  return {
    width: Math.max(SHORTEST_SIDE, Math.ceil(width * scale)),
    height: Math.max(SHORTEST_SIDE, Math.ceil(height * scale)),
  };
}

function withNamespace(svg: string): string {
  const tags = svg.match(/<svg\b[^>]*>/gi) ?? [];
  if (tags.some((tag) => /\sxmlns\s*=/i.test(tag))) return svg;
  return svg.replace(/<svg\b/i, `<svg xmlns="${SVG_NAMESPACE}"`);
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.decoding = 'async';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Unable to load Mermaid SVG for export.'));
    image.src = url;
  });
}

function pageBackground(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--background').trim() || '#ffffff';
}

/** The SVG as a PNG data URL, at the window's pixel density held between 1 and 2. */
export async function renderSvgToPng(svg: string): Promise<string> {
  if (svg.trim() === '') throw new Error('Mermaid render produced an empty SVG.');
  const text = withNamespace(svg);
  const url = URL.createObjectURL(new Blob([text], { type: 'image/svg+xml;charset=utf-8' }));
  try {
    const image = await loadImage(url);
    const size = declaredSvgSize(text) ?? { width: image.naturalWidth || 960, height: image.naturalHeight || 540 };
    const ratio = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(size.width * ratio);
    canvas.height = Math.ceil(size.height * ratio);
    canvas.style.width = `${size.width}px`;
    canvas.style.height = `${size.height}px`;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Unable to prepare Mermaid export canvas.');
    context.scale(ratio, ratio);
    context.fillStyle = pageBackground();
    context.fillRect(0, 0, size.width, size.height);
    context.drawImage(image, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/png');
  } finally {
    URL.revokeObjectURL(url);
  }
}
