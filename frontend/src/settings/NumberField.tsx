import { useState } from 'react';

/** The number a field's text commits: a cleared field gives 0, which the setting then clamps. */
export function numberFieldValue(text: string): number {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
}

/**
 * The number to apply while the user is still typing, or null. Only a value already inside
 * the range applies at once: clamping a partly typed number ("1" on the way to "18") would
 * replace what the user is typing.
 */
export function typedNumberValue(text: string, min: number, max: number): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) && value >= min && value <= max ? value : null;
}

interface NumberFieldProps {
  className: string;
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange(value: number): void;
}

/** A number field that applies in-range values as they are typed and clamps on Enter or leaving the field. */
export function NumberField({ value, min, max, onChange, ...attributes }: NumberFieldProps) {
  // The text being typed; null shows the setting's value.
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed === null) return;
    setTyped(null);
    onChange(numberFieldValue(typed));
  };
  return (
    <input
      type="number"
      className={attributes.className}
      aria-label={attributes.label}
      min={min}
      max={max}
      step={attributes.step}
      value={typed ?? value}
      onChange={(event) => {
        const text = event.target.value;
        setTyped(text);
        const applied = typedNumberValue(text, min, max);
        if (applied !== null) onChange(applied);
      }}
      onKeyDown={(event) => {
        if (event.key === 'Enter') commit();
      }}
      onBlur={commit}
    />
  );
}
