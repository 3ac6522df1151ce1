// The previews' zoom and pan steps, the widened diagram frame, and the view button's grace area.
import { describe, expect, it } from 'vitest';
import { graceArea, inGraceArea, INITIAL_VIEW, widenedFrame, zoomedView, type PreviewView } from './previewGeometry';

const steps = (view: PreviewView, direction: 1 | -1, count: number) =>
  Array.from({ length: count }).reduce<PreviewView>((current) => zoomedView(current, direction), view);

describe('preview zoom', () => {
  it.each([
    ['five steps in from 1', INITIAL_VIEW, 1, 5, 2],
    ['far in stops at 4', INITIAL_VIEW, 1, 40, 4],
    ['out from 0.25 stays', { x: 0, y: 0, zoom: 0.25 }, -1, 1, 0.25],
    ['out from 0.4 stops at 0.25', { x: 0, y: 0, zoom: 0.4 }, -1, 1, 0.25],
    ['three out from 1', INITIAL_VIEW, -1, 3, 0.4],
  ] as const)('%s', (_name, view, direction, count, zoom) => {
    expect(steps(view, direction, count).zoom).toBe(zoom);
  });

  it('keeps the same point centred: the pan scales with the zoom, and not at a limit', () => {
    expect(zoomedView({ x: 100, y: -40, zoom: 1 }, 1)).toEqual({ x: 120, y: -48, zoom: 1.2 });
    expect(zoomedView({ x: 100, y: -40, zoom: 4 }, 1)).toEqual({ x: 100, y: -40, zoom: 4 });
  });
});

describe('widened diagram frame', () => {
  it('pads a small drawing by 24 px on every side', () => {
    expect(widenedFrame({ x: 0, y: 0, width: 200, height: 100 }, null)).toEqual({ viewBox: '-24 -24 248 148', width: 248, height: 148 });
  });

  it('pads a large drawing by 3.5 % and takes in what is drawn outside the view box', () => {
    const frame = widenedFrame({ x: 0, y: 0, width: 1000, height: 800 }, { x: -10.123, y: 5, width: 1020, height: 790 });
    // Union: -10.123 .. 1009.877 wide (1020), 0 .. 800 high.
    expect(frame).toEqual({ viewBox: '-45.82 -28 1091.4 856', width: 1092, height: 856 });
  });

  it('frames a drawing without a view box by what it draws', () => {
    expect(widenedFrame(null, { x: 10, y: 10, width: 100, height: 50 }).viewBox).toBe('-14 -14 148 98');
  });
});

describe('view button grace area', () => {
  // The button sits left of the diagram; the pointer leaves the diagram at its left edge.
  const button = { x: 100, y: 200, width: 28, height: 28 };
  const node = { x: 164, y: 188, width: 500, height: 300 };
  const grace = graceArea(button, node, { x: 164, y: 400 }, 1000);

  it.each([
    ['on the way to the button', { x: 155, y: 310 }, 1500, true],
    ['just beside the button', { x: 90, y: 210 }, 1500, true],
    ['just outside the diagram', { x: 160, y: 450 }, 1500, true],
    ['away below, off the way', { x: 120, y: 470 }, 1500, false],
    ['on the way but after the grace ran out', { x: 155, y: 310 }, 1951, false],
  ])('%s', (_name, point, now, inside) => {
    expect(inGraceArea(grace, point, now)).toBe(inside);
  });
});
