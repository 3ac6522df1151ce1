// Media references as documents hold them.

/** A reference resolved against the document before it is shown (not a URL the view can load). */
export function isRelativeMediaPath(src: string): boolean {
  return src !== '' && !/^(?:blob:|data:|https?:\/\/|mendrel-asset:\/\/)/i.test(src);
}

export function cleanSourceText(text: string): string {
  let cleaned = text.trim();
  if (cleaned.startsWith('<') && cleaned.endsWith('>')) cleaned = cleaned.slice(1, -1);
  if (/^(["']).*\1$/s.test(cleaned) && cleaned.length >= 2) cleaned = cleaned.slice(1, -1);
  return cleaned.replace(/\\([_~*[\]()<>.#?&=/:+-])/g, '$1').replace(/[),.;]+$/, '');
}

/** The file name a media reference shows: the last path segment, or "media". */
export function mediaFileName(src: string): string {
  let path: string;
  try {
    path = new URL(src).pathname;
  } catch {
    path = cleanSourceText(src).split(/[?#]/)[0]!.replace(/\\/g, '/');
  }
  const segment = path
    .split('/')
    .filter((part) => part !== '')
    .at(-1);
  if (!segment) return 'media';
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}
