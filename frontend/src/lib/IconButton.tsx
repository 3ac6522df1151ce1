import type { ButtonHTMLAttributes, ReactNode } from 'react';

interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'children' | 'title'> {
  /** The accessible name. */
  label: string;
  icon: ReactNode;
  /** The tooltip: the label unless given, none when null. */
  tooltip?: string | null;
}

/** A button that shows only an icon; its name is for assistive technology and the tooltip. */
export function IconButton({ label, icon, tooltip = label, ...button }: IconButtonProps) {
  return (
    <button type="button" aria-label={label} title={tooltip ?? undefined} {...button}>
      {icon}
    </button>
  );
}
