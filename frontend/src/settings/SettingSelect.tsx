import { SettingRow } from './SettingRow';

/** A setting chosen from a list; the list is named by the setting's label. */
export function SettingSelect<T extends string>({
  label,
  description,
  value,
  options,
  onChange,
}: {
  label: string;
  description: string;
  value: T;
  options: Array<[T, string]>;
  onChange: (value: T) => void;
}) {
  return (
    <SettingRow label={label} description={description}>
      <select
        className="shadcn-select appearance-select"
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value as T)}
      >
        {options.map(([option, text]) => (
          <option key={option} value={option}>
            {text}
          </option>
        ))}
      </select>
    </SettingRow>
  );
}
