// @vitest-environment jsdom
import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { NumberField, numberFieldValue, typedNumberValue } from './NumberField';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('number field values', () => {
  it.each<[string, number | null, number]>([
    ['1', null, 1],
    ['18', 18, 18],
    ['138', null, 138],
    ['', null, 0],
    ['-', null, 0],
    ['13', 13, 13],
    ['48', 48, 48],
  ])('"%s" applies %s while typing and commits %s', (text, typed, committed) => {
    expect(typedNumberValue(text, 13, 48)).toBe(typed);
    expect(numberFieldValue(text)).toBe(committed);
  });
});

describe('number field', () => {
  let root: Root | null = null;
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
  });

  // The owner clamps as the font-size setting does, and records every value it was given.
  function mount() {
    const given: number[] = [];
    function Owner() {
      const [size, setSize] = useState(16);
      return (
        <NumberField
          className="size"
          label="Size"
          min={13}
          max={48}
          step={1}
          value={size}
          onChange={(value) => {
            given.push(value);
            setSize(Math.min(48, Math.max(13, value)));
          }}
        />
      );
    }
    const container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    act(() => root!.render(<Owner />));
    const input = container.querySelector('input')!;
    const type = (text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    return { input, given, type };
  }

  it('keeps a partly typed number and applies it once it is in range', () => {
    const { input, given, type } = mount();
    type('1');
    expect(input.value).toBe('1');
    type('18');
    expect(given).toEqual([18]);
    act(() => input.blur());
    expect(input.value).toBe('18');
  });

  it('clamps on Enter and on leaving the field', () => {
    const { input, given, type } = mount();
    type('5');
    expect(input.value).toBe('5');
    act(() => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(input.value).toBe('13');
    input.focus();
    type('100');
    act(() => input.blur());
    expect(input.value).toBe('48');
    expect(given).toEqual([5, 100]);
  });
});
