// Bare links as GitHub-flavoured Markdown finds them: "http://", "https://" and "ftp://" not
// after a letter, "www." at a word start, and e-mail addresses. markdown-it asks this matcher
// in place of its own, which also links bare domain names and accepts other schemes.

export interface AutolinkMatch {
  schema: string;
  index: number;
  lastIndex: number;
  raw: string;
  text: string;
  url: string;
}

const CANDIDATE = /(?:https?|ftp):\/\/|www\.|@/gi;
const URL_BODY = /(?:[a-zA-Z0-9-]+\.?)+[^\s<]*/y;
// Trailing punctuation and an unbalanced ")" or entity are not part of a link.
const BACKPEDAL = /(?:[^?!.,:;*_'"~()&]+|\([^)]*\)|&(?![a-zA-Z0-9]+;$)|[?!.,:;*_'"~)]+(?!$))+/;
const EMAIL_LOCAL_CHAR = /[A-Za-z0-9._+-]/;
const EMAIL_DOMAIN = /[a-zA-Z0-9_-]+(?:\.[a-zA-Z0-9_-]*[a-zA-Z0-9])+(?![\w-])/y;

function backpedal(url: string): string {
  let current = url;
  for (;;) {
    const shorter = BACKPEDAL.exec(current)?.[0] ?? '';
    if (shorter === current) return current;
    current = shorter;
  }
}

function urlAt(text: string, index: number, prefix: string): AutolinkMatch | null {
  const before = text[index - 1] ?? '';
  const www = prefix.toLowerCase() === 'www.';
  if (www ? before !== '' && !/[\s*_~(]/.test(before) : /[a-zA-Z]/.test(before)) return null;
  URL_BODY.lastIndex = index + prefix.length;
  const body = URL_BODY.exec(text);
  if (!body) return null;
  const raw = backpedal(prefix + body[0]);
  if (raw.length <= prefix.length) return null;
  return { schema: www ? '' : 'http:', index, lastIndex: index + raw.length, raw, text: raw, url: www ? `http://${raw}` : raw };
}

function emailAt(text: string, at: number, floor: number): AutolinkMatch | null {
  let start = at;
  while (start > floor && EMAIL_LOCAL_CHAR.test(text[start - 1]!)) start -= 1;
  if (start === at) return null;
  EMAIL_DOMAIN.lastIndex = at + 1;
  const domain = EMAIL_DOMAIN.exec(text);
  if (!domain) return null;
  const raw = text.slice(start, at + 1 + domain[0].length);
  return { schema: 'mailto:', index: start, lastIndex: start + raw.length, raw, text: raw, url: `mailto:${raw}` };
}

/** Every bare link in `text`, in order, none overlapping. */
export function findAutolinks(text: string): AutolinkMatch[] {
  const found: AutolinkMatch[] = [];
  let end = 0;
  CANDIDATE.lastIndex = 0;
  for (let candidate = CANDIDATE.exec(text); candidate; candidate = CANDIDATE.exec(text)) {
    if (candidate.index < end) continue;
    const match = candidate[0] === '@' ? emailAt(text, candidate.index, end) : urlAt(text, candidate.index, candidate[0]);
    if (!match) continue;
    found.push(match);
    end = match.lastIndex;
    CANDIDATE.lastIndex = end;
  }
  return found;
}

/** The matcher markdown-it's linkify rules call. */
export const autolinkMatcher = {
  test: (text: string): boolean => findAutolinks(text).length > 0,
  pretest: (text: string): boolean => findAutolinks(text).length > 0,
  match: (text: string): AutolinkMatch[] | null => {
    const found = findAutolinks(text);
    return found.length > 0 ? found : null;
  },
};
