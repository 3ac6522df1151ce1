// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { QUEUED_INPUT_LIMIT_MS, QUIET_INPUT_MS, takeQueuedInput } from './queuedInput';

describe('taking queued input before the window closes', () => {
  it('makes round trips until none has brought a key for a while, and stops waiting at the limit', async () => {
    // Each round trip takes 10 ms and lets in the next queued key, or none now and then, as the web view does.
    let clock = 0;
    const keys = [1, 0, 1, 1, 0, 0, 1];
    let trips = 0;
    await takeQueuedInput(
      async () => {
        clock += 10;
        if (keys[trips++]) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
      },
      window,
      () => clock,
    );
    // The last key came at 70 ms; the page waited a quiet spell after it.
    expect(clock).toBe(70 + QUIET_INPUT_MS);

    clock = 0;
    await takeQueuedInput(
      async () => {
        clock += 10;
        window.dispatchEvent(new KeyboardEvent('keyup', { key: 'a' }));
      },
      window,
      () => clock,
    );
    expect(clock).toBe(QUEUED_INPUT_LIMIT_MS);
  });
});
