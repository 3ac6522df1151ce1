import { describe, expect, test } from 'vitest';
import { exportFileName, exportFormatRow, exportTitle, isPandocDependencyError } from './formats';

describe('export naming', () => {
  test.each([
    ['report.final.md', 'report.final'],
    ['.md', 'Untitled'],
    ['notes', 'notes'],
    ['  spaced title .md', 'spaced title'],
    ['trailing.', 'trailing.'],
  ])('the title of %j is %j', (fileName, title) => {
    expect(exportTitle(fileName)).toBe(title);
  });

  test.each([
    ['report.final', 'pdf', 'report.final.pdf'],
    ['a: b?? c', 'docx', 'a- b- c.docx'],
    ['what<>:"/\\|?*now', 'html', 'what-now.html'],
    ['tab\tand  spaces', 'tex', 'tab-and spaces.tex'],
    ['ends in dots... ', 'epub', 'ends in dots.epub'],
    ['...', 'png', 'Untitled.png'],
    ['\u0001', 'png', '-.png'],
    ['x'.repeat(200), 'pdf', `${'x'.repeat(120)}.pdf`],
  ])('the file name of %j as %s is %j', (title, extension, name) => {
    expect(exportFileName(title, extension)).toBe(name);
  });

  test('a format outside the table is the first row', () => {
    expect(exportFormatRow('image')).toMatchObject({ labelKey: 'export.format.image', extension: 'png', needsPandoc: false });
    expect(exportFormatRow('rtf').format).toBe('pdf');
  });

  test.each([
    ['Pandoc is required for this export format. Install Pandoc from https://x', true],
    ['Unable to run Pandoc: Permission denied', true],
    ['Pandoc export failed. boom', true],
    ['Pandoc EPUB export failed. x Install Pandoc from https://x and ensure it is available on PATH.', true],
    ['PDF export requires a Pandoc PDF engine. Install Typst (recommended)', false],
    ['Export folder does not exist.', false],
  ])('%j is about pandoc: %s', (text, expected) => {
    expect(isPandocDependencyError(text)).toBe(expected);
  });
});
