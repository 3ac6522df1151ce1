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
