import { AlignLeft, Clipboard, Copy, FileText, Scissors } from 'lucide-react';
import type { Platform } from '../bridge';
import type { RenderedEditorHandle, SourceEditorHandle } from '../editor/handles';
import type { ContextMenuEntry } from '../shell/dialogs';

export interface EditorMenuActions {
  copy(): void;
  copyPlain(): void;
  cut(): void;
  paste(): void;
  selectAll(): void;
}

/** The editor context menu's items; the shortcut texts are labels only. */
export function editorMenuEntries(
  handle: RenderedEditorHandle | SourceEditorHandle | undefined,
  platform: Platform,
  actions: EditorMenuActions,
): ContextMenuEntry[] {
  const mod = platform === 'darwin' ? 'Command' : 'Ctrl';
  const hasSelection = handle?.hasSelection() ?? false;
  return [
    { label: 'Copy', icon: <Copy />, shortcut: `${mod}+C`, disabled: !hasSelection, onSelect: actions.copy },
    { label: 'Copy as Plain Text', icon: <FileText />, disabled: !hasSelection, onSelect: actions.copyPlain },
    { label: 'Cut', icon: <Scissors />, shortcut: `${mod}+X`, disabled: !hasSelection, onSelect: actions.cut },
    { kind: 'separator' },
    { label: 'Paste', icon: <Clipboard />, shortcut: `${mod}+V`, onSelect: actions.paste },
    { kind: 'separator' },
    { label: 'Select All', icon: <AlignLeft />, shortcut: `${mod}+A`, onSelect: actions.selectAll },
  ];
}
