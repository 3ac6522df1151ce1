interface SwitchProps {
  checked: boolean;
  onChange: (value: boolean) => void;
  label?: string;
  disabled?: boolean;
}

/** A button with the switch role; a click reports the opposite value. */
export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  const state = checked ? 'checked' : 'unchecked';
  return (
    <button
      type="button"
      role="switch"
      className="switch"
      aria-checked={checked}
      aria-label={label}
      data-state={state}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-thumb" data-state={state} />
    </button>
  );
}
