import { describe, expect, test } from 'vitest';
import { replaceElements, type ElementSyntax } from './elements';
import { MEDIA_ELEMENT as media } from './transforms';

// What the one-pass search must find: the first closing tag after each start tag, as this lazy pattern does.
const LAZY = /<(audio|video)\b[^>]*\/>|<(audio|video)\b[^>]*>[\s\S]*?<\/\2\s*>/gi;

describe('elements found in one pass', () => {
  test.each([
    ['closed', 'a <audio src="x">inner</audio> b'],
    ['self-closing', '<video src="v.mp4"/> and <audio src="a"></audio>'],
    ['any letter case, space before the end', '<AUDIO src=a></audio >'],
    ['left open, then a closed one', '<audio src=a> text <video src=v></video> and <audio>x</audio>'],
    ['a start tag without its end', '<audio src="a" <video></video>'],
    ['a closing tag of the other kind first', '<audio></video> x </audio>'],
    ['an element inside another', '<video><audio></audio></video>'],
    ['nothing closed', '<audio> <video> <audio'],
  ])('%s', (_, text) => {
    expect(replaceElements(text, media, (element) => `[${element.text}]`)).toBe(text.replace(LAZY, (element) => `[${element}]`));
  });

  test('a start tag that does not count is passed over', () => {
    const flagged: ElementSyntax = {
      opening: /<(section)\b/g,
      tagEnd: '>',
      closing: () => '</section>',
      accept: (tag) => tag.includes('data-x'),
    };
    expect(replaceElements('<section>a</section><section data-x>b</section>', flagged, ({ inner }) => inner)).toBe('<section>a</section>b');
  });
});
