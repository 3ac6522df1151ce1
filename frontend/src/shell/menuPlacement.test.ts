import { describe, expect, it } from 'vitest';
import { placeMenu } from './menuPlacement';

const viewport = { width: 1000, height: 700 };
const menu = { width: 220, height: 300 };

describe('placeMenu', () => {
  it.each([
    ['room below and right: at the pointer', { x: 100, y: 100 }, { x: 100, y: 100 }],
    ['near the right edge: ends at the pointer', { x: 900, y: 100 }, { x: 680, y: 100 }],
    ['near the bottom edge: ends at the pointer', { x: 100, y: 650 }, { x: 100, y: 350 }],
    ['near the lower right corner: both', { x: 990, y: 690 }, { x: 770, y: 390 }],
    ['exactly fitting with the gap: at the pointer', { x: 772, y: 392 }, { x: 772, y: 392 }],
  ])('%s', (_, pointer, corner) => {
    expect(placeMenu(pointer, menu, viewport)).toEqual(corner);
  });

  it('a menu with room on neither side lies against the far edge, never past the near one', () => {
    expect(placeMenu({ x: 150, y: 200 }, menu, { width: 300, height: 320 })).toEqual({ x: 72, y: 12 });
    expect(placeMenu({ x: 10, y: 10 }, { width: 400, height: 900 }, { width: 300, height: 320 })).toEqual({ x: 8, y: 8 });
  });
});
