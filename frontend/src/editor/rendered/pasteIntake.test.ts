// @vitest-environment jsdom
// What a paste holds, as the rendered editor decides it before inserting anything.
import { describe, expect, it } from 'vitest';
import { classifyPaste, looksLikeMarkdown } from './pasteIntake';
import { youtubeVideoId } from './mediaSources';

const namesMedium = (source: string) => /\.(?:png|mp3|mp4)$|youtube\.com|youtu\.be/i.test(source);
const paste = (plain: string, extra: { html?: string; markdown?: string; inCodeBlock?: boolean } = {}) =>
  classifyPaste({ html: extra.html ?? '', markdown: extra.markdown ?? null, plain, inCodeBlock: extra.inCodeBlock ?? false }, namesMedium);

describe('classifying a paste', () => {
  it.each([
    ['plain words', 'Just some words.', { kind: 'default' }],
    ['a plain web link', 'https://example.com/page', { kind: 'link', href: 'https://example.com/page' }],
    ['a mail address link', 'mailto:me@example.com', { kind: 'link', href: 'mailto:me@example.com' }],
    ['words around a web link', 'see https://example.com/page now', { kind: 'default' }],
    ['a bare image URL', 'https://example.com/cat.png', { kind: 'media', source: 'https://example.com/cat.png', forceImage: false }],
    [
      'a YouTube watch URL',
      'https://www.youtube.com/watch?v=dQw4w9WgXcQ',
      { kind: 'media', source: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', forceImage: false },
    ],
    ['a local image path', '/home/me/Pictures/shot.png', { kind: 'media', source: '/home/me/Pictures/shot.png', forceImage: false }],
    ['a heading', '# Title\n\nBody.', { kind: 'markdown', text: '# Title\n\nBody.', label: 'pasted-markdown' }],
    [
      'a paragraph with an image link stays Markdown',
      'See ![cat](https://example.com/cat.png) here.',
      { kind: 'markdown', text: 'See ![cat](https://example.com/cat.png) here.', label: 'pasted-markdown' },
    ],
    [
      'a pie chart',
      'pie title Pets\n"Dogs" : 386',
      { kind: 'markdown', text: '```mermaid\npie title Pets\n"Dogs" : 386\n```', label: 'pasted-mermaid-markdown' },
    ],
    [
      'a fenced diagram',
      '```mermaid\ngraph TD\nA-->B\n```',
      { kind: 'markdown', text: '```mermaid\ngraph TD\nA-->B\n```', label: 'pasted-mermaid-markdown' },
    ],
    [
      'an audio tag without src',
      '<audio controls></audio>',
      { kind: 'notice', title: 'Media Paste Failed', description: 'The pasted media tag does not include a usable src URL.' },
    ],
    [
      'line endings and a byte-order mark',
      '\uFEFF- one\r\n- two\r\n',
      { kind: 'markdown', text: '- one\n- two', label: 'pasted-markdown' },
    ],
  ])('%s', (_name, plain, expected) => {
    expect(paste(plain)).toEqual(expected);
  });

  it('takes an image from the HTML over its text, and tells of an image it cannot use', () => {
    expect(paste('caption', { html: '<p><img src="https://example.com/a.jpg"> caption</p>' })).toEqual({
      kind: 'media',
      source: 'https://example.com/a.jpg',
      forceImage: true,
    });
    expect(paste('caption', { html: '<img src="blob:page/1">' })).toEqual({
      kind: 'notice',
      title: 'Image Paste Skipped',
      description: 'The copied image did not include a usable URL, file path, or image data.',
      text: 'caption',
    });
  });

  it('reads the Markdown flavour as Markdown, and pastes into code as text', () => {
    expect(paste('plain', { markdown: 'plain words' })).toEqual({ kind: 'markdown', text: 'plain words', label: 'pasted-markdown' });
    expect(paste('# not a heading here', { inCodeBlock: true })).toEqual({ kind: 'default' });
    expect(paste('graph TD\nA-->B', { inCodeBlock: true })).toEqual({ kind: 'default' });
  });

  it('inserts HTML of rich blocks as HTML', () => {
    const html = '<details><summary>More</summary>Inside</details>';
    expect(paste('More Inside', { html })).toEqual({ kind: 'html', html });
  });

  it.each([
    ['*emphasis* here', true],
    ['a **strong** word', true],
    ['`code` span', true],
    ['the sum $a+b$ here', true],
    ['costs $5 and $6', false],
    ['| a | b |\n| - | - |', true],
    ['snake_case_name and 2*3*4', false],
    ['Dear John,\nsee you.', false],
  ])('"%s" looks like Markdown: %s', (text, expected) => {
    expect(looksLikeMarkdown(text, '')).toBe(expected);
  });
});

describe('YouTube embeds', () => {
  it.each([
    ['https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3', 'dQw4w9WgXcQ'],
    ['https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://youtu.be/dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://www.youtube.com/shorts/abcdef1', 'abcdef1'],
    ['https://www.youtube.com/embed/dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['https://www.youtube.com/', null],
    // Recognised by the parsed host, not by a substring anywhere in the address.
    ['https://evil.example/youtube.com/watch?v=dQw4w9WgXcQ', null],
    ['https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ', null],
    ['https://evil.example/?u=youtu.be/dQw4w9WgXcQ', null],
    ['https://notyoutube.com/watch?v=dQw4w9WgXcQ', null],
    ['javascript://youtube.com/%0aalert(1)?v=dQw4w9WgXcQ', null],
    ['https://www.youtube.com/watch?v=a"b', null],
  ])('%s', (source, expected) => {
    expect(youtubeVideoId(source)).toBe(expected);
  });
});
