// The export menu's formats and the naming rules of an export.
import type { Translator, UiTextKey } from '../i18n/translate';

export interface ExportFormatRow {
  format: string;
  /** A format's own name, the same in every language. */
  label: string;
  /** The language table's key of a label that is a word rather than a name. */
  labelKey?: UiTextKey;
  extension: string;
  needsPandoc: boolean;
}

/** In menu order. */
export const EXPORT_FORMATS: readonly ExportFormatRow[] = [
  { format: 'pdf', label: 'PDF', extension: 'pdf', needsPandoc: false },
  { format: 'html', label: 'HTML', extension: 'html', needsPandoc: false },
  { format: 'docx', label: 'Word (.docx)', extension: 'docx', needsPandoc: true },
  { format: 'epub', label: 'EPUB', extension: 'epub', needsPandoc: true },
  { format: 'latex', label: 'LaTeX', extension: 'tex', needsPandoc: true },
  { format: 'image', label: 'Image', labelKey: 'export.format.image', extension: 'png', needsPandoc: false },
];

/** The label the menu and the notices show. */
export function exportFormatLabel(row: ExportFormatRow, t: Translator): string {
  return row.labelKey ? t(row.labelKey) : row.label;
}

/** A format outside the table is treated as its first row. */
export function exportFormatRow(format: string): ExportFormatRow {
  return EXPORT_FORMATS.find((row) => row.format === format) ?? EXPORT_FORMATS[0]!;
}

/** The file name without its final extension, trimmed; "Untitled" when nothing is left. */
export function exportTitle(fileName: string): string {
  return fileName.replace(/\.[^.]+$/, '').trim() || 'Untitled';
}

const MAX_FILE_NAME_CHARACTERS = 120;

/** A file name every file system takes, from the title, with the extension. */
export function exportFileName(title: string, extension: string): string {
  const cleaned = title
    .trim()
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f]+/g, '-')
    .replace(/\s+/g, ' ')
    .replace(/[.\s]+$/, '');
  const kept = Array.from(cleaned).slice(0, MAX_FILE_NAME_CHARACTERS).join('');
  return `${kept || 'Untitled'}.${extension}`;
}

const PANDOC_PHRASES = ['pandoc is required', 'install pandoc', 'unable to run pandoc', 'pandoc export failed'];

/** Whether a failure is about a missing or failing pandoc. */
export function isPandocDependencyError(text: string): boolean {
  const lower = text.toLowerCase();
  return PANDOC_PHRASES.some((phrase) => lower.includes(phrase));
}
