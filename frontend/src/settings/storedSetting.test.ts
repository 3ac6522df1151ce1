import { describe, expect, it, vi } from 'vitest';
import { StoredSetting } from './storedSetting';

function setting(save: (value: string) => Promise<unknown>, mirror: (value: string) => void = () => undefined) {
  const shown: string[] = [];
  const mirrored: string[] = [];
  const onRefused = vi.fn();
  const stored = new StoredSetting<string>(
    'initial',
    (value) => shown.push(value),
    (value) => {
      mirror(value);
      mirrored.push(value);
    },
    save,
    onRefused,
  );
  return { stored, shown, mirrored, onRefused };
}

describe('StoredSetting', () => {
  it('shows, mirrors and saves a change, which a later refusal returns to', async () => {
    let refuse = false;
    const { stored, shown, mirrored, onRefused } = setting(() => (refuse ? Promise.reject('No.') : Promise.resolve(null)));
    stored.load('loaded');
    expect(await stored.change('first')).toBe(true);
    refuse = true;
    expect(await stored.change('second')).toBe(false);
    expect(shown).toEqual(['loaded', 'first', 'second', 'first']);
    expect(mirrored).toEqual(['first', 'second', 'first']);
    expect(onRefused).toHaveBeenCalledTimes(1);
  });

  it('shows the latest of overlapping changes, whichever save is refused and in whatever order they answer', async () => {
    type Answer = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };
    const cases: { name: string; answer: (first: Answer, second: Answer) => void; shownLast: string; storedAfter: string }[] = [
      {
        name: 'first refused, second stored',
        answer: (a, b) => (a.reject('No.'), b.resolve(null)),
        shownLast: 'second',
        storedAfter: 'second',
      },
      {
        name: 'second stored, first refused',
        answer: (a, b) => (b.resolve(null), a.reject('No.')),
        shownLast: 'second',
        storedAfter: 'second',
      },
      {
        name: 'second stored, first stored',
        answer: (a, b) => (b.resolve(null), a.resolve(null)),
        shownLast: 'second',
        storedAfter: 'second',
      },
      {
        name: 'first stored, second refused',
        answer: (a, b) => (a.resolve(null), b.reject('No.')),
        shownLast: 'first',
        storedAfter: 'first',
      },
    ];
    for (const { name, answer, shownLast, storedAfter } of cases) {
      const answers: Answer[] = [];
      const { stored, shown } = setting(() => new Promise((resolve, reject) => answers.push({ resolve, reject })));
      const changes = Promise.all([stored.change('first'), stored.change('second')]);
      answer(answers[0], answers[1]);
      await changes;
      expect(shown.at(-1), name).toBe(shownLast);
      // A third change that is refused falls back to what was stored.
      const third = stored.change('third');
      answers[2].reject('No.');
      await third;
      expect(shown.at(-1), name).toBe(storedAfter);
    }
  });

  it('sends nothing when the mirror cannot be written', async () => {
    const save = vi.fn(() => Promise.resolve(null));
    const { stored, onRefused } = setting(save, () => {
      throw new Error('Storage is full.');
    });
    expect(await stored.change('next')).toBe(false);
    expect(save).not.toHaveBeenCalled();
    expect(onRefused).not.toHaveBeenCalled();
  });
});
