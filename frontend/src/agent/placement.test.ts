import { describe, expect, it } from 'vitest';
import { anchorAmong, centerPosition, selectionPosition, type Box } from './placement';

const box = (left: number, top: number, width: number, height: number): Box => ({
  left,
  top,
  width,
  height,
  right: left + width,
  bottom: top + height,
});
const window1280 = { width: 1280, height: 800 };
const pane = box(300, 80, 900, 700);

describe('palette placement', () => {
  it('centres in the pane at 14 % of its height, between 76 and 132 px below its top', () => {
    expect(centerPosition(window1280, pane, false)).toEqual({ left: 750, top: 80 + 98, width: 760, mode: 'center' });
    expect(centerPosition(window1280, box(300, 80, 900, 300), false).top).toBe(80 + 76);
    expect(centerPosition(window1280, box(300, 0, 900, 1200), false).top).toBeLessThanOrEqual(800 - 188 - 24);
  });

  it('keeps a selection near the bottom no lower than the pane bottom minus 212 px, or 492 px with the canvas', () => {
    const anchor = box(400, 760, 100, 20);
    expect(selectionPosition(window1280, pane, anchor, false)).toMatchObject({ mode: 'selection', top: 780 - 212 });
    expect(selectionPosition(window1280, pane, anchor, true).top).toBe(780 - 492);
    // Never above the pane's top plus 54 px, even when the canvas leaves no room.
    expect(selectionPosition(window1280, box(300, 80, 900, 400), anchor, true).top).toBe(80 + 54);
    expect(selectionPosition(window1280, pane, box(400, 200, 10, 20), false).top).toBe(232);
  });

  it('computes 280 px for a very narrow window and fits the pane', () => {
    expect(centerPosition({ width: 300, height: 600 }, null, false)).toMatchObject({ width: 280, left: 140 });
    expect(centerPosition(window1280, box(0, 0, 500, 700), false)).toMatchObject({ width: 468, left: 250 });
    expect(centerPosition(window1280, null, false)).toMatchObject({ top: 176, left: 380 });
  });

  it('anchors on the lowest line box, the right one on a tie, ignoring unusually tall boxes', () => {
    expect(anchorAmong([box(0, 0, 50, 20), box(0, 30, 40, 20), box(60, 30.5, 40, 20)])).toEqual(box(60, 30.5, 40, 20));
    expect(anchorAmong([box(0, 0, 50, 20), box(0, 20, 50, 20), box(0, 0, 600, 400)])).toEqual(box(0, 20, 50, 20));
    expect(anchorAmong([box(0, 0, 0, 20)])).toBeNull();
  });
});
