// Keys typed just before the window is asked to close can still be on their way to the page: the
// web view hands them over one at a time, each once the page has taken the one before, while a
// call to the native side and its answer pass them by. The page makes round trips through the
// native side, each letting queued keys in ahead of its answer, until none has come for a while.

const INPUT_EVENTS = ['keydown', 'keyup', 'beforeinput', 'compositionend'] as const;
/** Without input for this long, the queue is taken to be empty. */
export const QUIET_INPUT_MS = 150;
/** However busy the input, the close goes on after this long: a burst of typed keys takes seconds to hand over on a busy machine. */
export const QUEUED_INPUT_LIMIT_MS = 5000;

/** Resolves once round trips through the native side (`roundTrip`) have brought no input for a while. */
export async function takeQueuedInput(roundTrip: () => Promise<unknown>, target: Window = window, now = () => Date.now()): Promise<void> {
  let arrived = 0;
  const count = () => {
    arrived += 1;
  };
  for (const type of INPUT_EVENTS) target.addEventListener(type, count, true);
  try {
    const start = now();
    let lastInput = start;
    while (now() - lastInput < QUIET_INPUT_MS && now() - start < QUEUED_INPUT_LIMIT_MS) {
      const before = arrived;
      await roundTrip().catch(() => undefined);
      if (arrived !== before) lastInput = now();
    }
  } finally {
    for (const type of INPUT_EVENTS) target.removeEventListener(type, count, true);
  }
}
