import type { ReactNode } from 'react';

/** A setting's label and description beside its control. */
export function SettingRow({
  label,
  description,
  children,
  className = 'setting-row',
}: {
  label: string;
  description: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <div className={className}>
      <div className="setting-text">
        <div className="setting-label">{label}</div>
        <div className="setting-desc">{description}</div>
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}
