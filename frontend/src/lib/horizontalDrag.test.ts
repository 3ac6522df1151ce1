// @vitest-environment jsdom
import type { MouseEvent as ReactMouseEvent } from 'react';
import { describe, expect, it } from 'vitest';
import { followHorizontalDrag } from './horizontalDrag';

const press = (clientX: number, button = 0) => {
  let prevented = false;
  const event = { clientX, button, preventDefault: () => (prevented = true) } as unknown as ReactMouseEvent;
  return { event, prevented: () => prevented };
};
const fire = (type: string, clientX = 0) => window.dispatchEvent(new MouseEvent(type, { clientX }));

describe('followHorizontalDrag', () => {
  it('follows the pointer from the press to the release, then lets go', () => {
    const seen: number[] = [];
    let ended = 0;
    const start = press(100);
    expect(
      followHorizontalDrag(
        start.event,
        (x) => seen.push(x),
        () => (ended += 1),
      ),
    ).toBe(true);
    expect(start.prevented()).toBe(true);
    fire('pointermove', 140);
    fire('pointermove', 90);
    fire('pointerup', 90);
    fire('pointermove', 500);
    expect(seen).toEqual([100, 140, 90]);
    expect(ended).toBe(1);
  });

  it.each(['mouseup', 'pointercancel', 'blur'])('ends on %s, as when the pointerup never comes', (type) => {
    let ended = 0;
    followHorizontalDrag(
      press(0).event,
      () => undefined,
      () => (ended += 1),
    );
    fire(type);
    expect(ended).toBe(1);
    expect(
      followHorizontalDrag(
        press(0).event,
        () => undefined,
        () => undefined,
      ),
    ).toBe(true);
    fire('pointerup');
  });

  it('starts once when both the pointerdown and the mousedown of one press arrive', () => {
    const seen: number[] = [];
    expect(
      followHorizontalDrag(
        press(10).event,
        (x) => seen.push(x),
        () => undefined,
      ),
    ).toBe(true);
    expect(
      followHorizontalDrag(
        press(10).event,
        (x) => seen.push(x),
        () => undefined,
      ),
    ).toBe(false);
    fire('pointermove', 20);
    fire('pointerup');
    expect(seen).toEqual([10, 20]);
  });

  it('ignores other buttons', () => {
    const other = press(0, 2);
    expect(
      followHorizontalDrag(
        other.event,
        () => undefined,
        () => undefined,
      ),
    ).toBe(false);
    expect(other.prevented()).toBe(false);
  });
});
