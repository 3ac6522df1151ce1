// marked, set up for the dialect: GitHub-flavoured, no single-line breaks, plus math,
// highlight, underline and emoji.
import { Marked, type TokenizerExtension, type Tokens } from 'marked';

export interface MathToken extends Tokens.Generic {
  type: 'blockMath' | 'inlineMath';
  latex: string;
}

export interface EmojiToken extends Tokens.Generic {
  type: 'emoji';
  name: string;
}

const blockMath: TokenizerExtension = {
  name: 'blockMath',
  level: 'block',
  start: (src) => src.match(/^ {0,3}\$\$/m)?.index,
  tokenizer(src) {
    const match = /^ {0,3}\$\$([^$]+?)\$\$[ \t]*(?:\n+|$)/.exec(src);
    return match ? { type: 'blockMath', raw: match[0], latex: match[1]!.trim() } : undefined;
  },
};

// Inline math never opens on a blank edge, so prices such as "$5 and $6" stay text.
const inlineMath: TokenizerExtension = {
  name: 'inlineMath',
  level: 'inline',
  start: (src) => src.indexOf('$'),
  tokenizer(src) {
    const match = /^\$(?!\$)([^\s$](?:[^$\n]*[^\s$\\])?)\$(?!\$)/.exec(src);
    return match ? { type: 'inlineMath', raw: match[0], latex: match[1]!.trim() } : undefined;
  },
};

function delimitedMark(name: string, pattern: RegExp, marker: string): TokenizerExtension {
  return {
    name,
    level: 'inline',
    start: (src) => src.indexOf(marker),
    tokenizer(src) {
      const match = pattern.exec(src);
      if (!match || match[1]!.trim() === '') return undefined;
      return { type: name, raw: match[0], tokens: this.lexer.inlineTokens(match[1]!.trim()) };
    },
  };
}

// Blank edges inside the delimiters make no mark, so "a == b == c" and "C++ and C++" stay text.
const highlight = delimitedMark('highlight', /^==(?![\s=])([^=]*?[^\s=])==(?!=)/, '==');
const underline = delimitedMark('underline', /^\+\+(?![\s+])([^+]*?[^\s+])\+\+/, '++');

const emoji: TokenizerExtension = {
  name: 'emoji',
  level: 'inline',
  start: (src) => src.search(/:[a-z]/),
  tokenizer(src, tokens) {
    const before = tokens.at(-1)?.raw.at(-1) ?? '';
    if (/[\p{L}\p{N}]/u.test(before)) return undefined;
    const match = /^:([a-z][a-z0-9_+-]*):/.exec(src);
    return match ? { type: 'emoji', raw: match[0], name: match[1]! } : undefined;
  },
};

export const dialectMarked = new Marked({
  gfm: true,
  breaks: false,
  async: false,
  extensions: [blockMath, inlineMath, highlight, underline, emoji],
});

/** Plain GitHub-flavoured marked, as used for renderings inside the transforms. */
export const plainMarked = new Marked({ gfm: true, breaks: false, async: false });
