// Highlighting of code blocks: Shiki with the page's own regular expressions, loaded the first
// time an editor is created, each block's tokens kept by its language and text.
import type { HighlighterCore } from '@shikijs/core';
import { importWithRetry } from './lazyImport';

export type TokenCategory = 'comment' | 'string' | 'function' | 'keyword' | 'default';

export interface CodeToken {
  /** Offset of the token in the block's text. */
  from: number;
  to: number;
  category: TokenCategory;
}

const MAX_LINE_LENGTH = 5000;
const THEME = 'vitesse-light';

const LANGUAGE_ALIASES: Record<string, string> = {
  html: 'html',
  css: 'css',
  javascript: 'javascript',
  js: 'javascript',
  cjs: 'javascript',
  mjs: 'javascript',
  typescript: 'typescript',
  ts: 'typescript',
  cts: 'typescript',
  mts: 'typescript',
  json: 'json',
  markdown: 'markdown',
  md: 'markdown',
  shellscript: 'shellscript',
  bash: 'shellscript',
  sh: 'shellscript',
  shell: 'shellscript',
  zsh: 'shellscript',
};

/** The grammar a block's language attribute names, or null when there is none. */
export function grammarFor(language: string | null | undefined): string | null {
  return LANGUAGE_ALIASES[(language ?? '').trim().toLowerCase()] ?? null;
}

/** The colour category of a token from its scope names, most specific last. */
export function categoryOf(scopes: readonly string[]): TokenCategory {
  const has = (...prefixes: string[]) =>
    scopes.some((scope) => prefixes.some((prefix) => scope === prefix || scope.startsWith(`${prefix}.`)));
  if (has('comment') || scopes.some((scope) => scope.includes('quote'))) return 'comment';
  if (has('string')) return 'string';
  if (has('entity.name.function', 'support.function')) return 'function';
  if (has('keyword', 'storage.type', 'entity.name.tag', 'entity.name.type', 'support.type', 'support.class')) return 'keyword';
  if (has('entity.other.attribute-name', 'meta.attribute', 'constant.numeric', 'constant.language')) return 'function';
  return 'default';
}

let highlighter: Promise<HighlighterCore> | null = null;

const GRAMMARS = {
  html: () => import('@shikijs/langs/html'),
  css: () => import('@shikijs/langs/css'),
  javascript: () => import('@shikijs/langs/javascript'),
  typescript: () => import('@shikijs/langs/typescript'),
  json: () => import('@shikijs/langs/json'),
  markdown: () => import('@shikijs/langs/markdown'),
  shellscript: () => import('@shikijs/langs/shellscript'),
};

async function createHighlighter(): Promise<HighlighterCore> {
  const { createHighlighterCore } = await importWithRetry(() => import('@shikijs/core'));
  const { createJavaScriptRegexEngine } = await importWithRetry(() => import('@shikijs/engine-javascript'));
  const theme = await importWithRetry(() => import('@shikijs/themes/vitesse-light'));
  const langs = [];
  for (const load of Object.values(GRAMMARS)) langs.push(await importWithRetry(load));
  return createHighlighterCore({ themes: [theme], langs, engine: createJavaScriptRegexEngine() });
}

/** The one highlighter of the page, created on first use; a failed creation is tried again next time. */
export function loadHighlighter(): Promise<HighlighterCore> {
  highlighter ??= createHighlighter().catch((error: unknown) => {
    highlighter = null;
    throw error;
  });
  return highlighter;
}

const tokenCache = new Map<string, CodeToken[]>();
const CACHE_LIMIT = 2000;

/** The tokens of a block, from the cache when the same language and text were seen before. */
export function tokenize(instance: HighlighterCore, grammar: string, text: string): CodeToken[] {
  const key = `${grammar}\u0000${text}`;
  const cached = tokenCache.get(key);
  if (cached) return cached;
  const tokens: CodeToken[] = [];
  let lines;
  try {
    lines = instance.codeToTokens(text, {
      lang: grammar,
      theme: THEME,
      includeExplanation: 'scopeName',
      tokenizeMaxLineLength: MAX_LINE_LENGTH,
      // A line cut short by the time limit (a grammar's first use compiles its expressions) no
      // longer matches its scope names, and Shiki fails; lines are capped in length instead.
      tokenizeTimeLimit: 0,
    }).tokens;
  } catch (error) {
    // The block stays plain; the next change of it tries again.
    console.info('[Mendrel Code Highlight]', error instanceof Error ? error.message : error);
    return [];
  }
  for (const line of lines) {
    for (const token of line) {
      if (token.content.trim() === '') continue;
      const scopes = token.explanation?.flatMap((part) => part.scopes.map((scope) => scope.scopeName)) ?? [];
      tokens.push({ from: token.offset, to: token.offset + token.content.length, category: categoryOf(scopes) });
    }
  }
  if (tokenCache.size >= CACHE_LIMIT) tokenCache.delete(tokenCache.keys().next().value!);
  tokenCache.set(key, tokens);
  return tokens;
}
