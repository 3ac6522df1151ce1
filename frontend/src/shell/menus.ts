import { useCallback, useEffect, useState } from 'react';
import type { ContextMenuState, NameDialogRequest } from './dialogs';

interface NameDialogState {
  request: NameDialogRequest;
  value: string;
  onSubmit: (name: string) => Promise<boolean> | boolean;
}

/**
 * The shell's menus and its name dialog: the header's export and more-actions menus, at most one
 * tree menu and one editor menu, and what closes them (Escape, a press outside, a resize).
 * `onDismiss` closes what else Escape or a resize should (the settings, the agent palette).
 */
export function useShellMenus(onDismiss: { escape(): void; resize(): void }) {
  const [exportMenuOpen, setExportMenuOpen] = useState(false);
  const [moreMenuOpen, setMoreMenuOpen] = useState(false);
  const [treeMenu, setTreeMenu] = useState<ContextMenuState | null>(null);
  const [editorMenu, setEditorMenu] = useState<ContextMenuState | null>(null);
  const [nameDialog, setNameDialog] = useState<NameDialogState | null>(null);

  const closeHeaderMenus = useCallback(() => {
    setExportMenuOpen(false);
    setMoreMenuOpen(false);
  }, []);
  const closeMoreActionsMenu = useCallback(() => setMoreMenuOpen(false), []);
  const closeContextMenus = useCallback(() => {
    setTreeMenu(null);
    setEditorMenu(null);
  }, []);
  /** Opening one context menu closes the other. */
  const openContextMenu = useCallback((kind: 'tree' | 'editor', menu: ContextMenuState) => {
    if (kind === 'tree') {
      setEditorMenu(null);
      setTreeMenu(menu);
    } else {
      setTreeMenu(null);
      setEditorMenu({ ...menu, editor: true });
    }
  }, []);
  const openNameDialog = useCallback(
    (request: NameDialogRequest, onSubmit: NameDialogState['onSubmit']) => setNameDialog({ request, value: '', onSubmit }),
    [],
  );
  const submitName = async () => {
    if (!nameDialog || nameDialog.value.trim() === '') return;
    if (await nameDialog.onSubmit(nameDialog.value)) setNameDialog(null);
  };

  const { escape, resize } = onDismiss;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      escape();
      closeHeaderMenus();
      closeContextMenus();
    };
    const onMouseDown = (event: MouseEvent) => {
      closeContextMenus();
      const target = event.target as Element | null;
      if (!target?.closest?.('[data-menu-trigger], [data-menu]')) closeHeaderMenus();
    };
    const onResize = () => {
      closeContextMenus();
      closeHeaderMenus();
      resize();
    };
    document.addEventListener('keydown', onKeyDown);
    window.addEventListener('mousedown', onMouseDown);
    window.addEventListener('resize', onResize);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('resize', onResize);
    };
  }, [escape, resize, closeContextMenus, closeHeaderMenus]);

  return {
    exportMenuOpen,
    setExportMenuOpen,
    moreMenuOpen,
    setMoreMenuOpen,
    treeMenu,
    setTreeMenu,
    editorMenu,
    setEditorMenu,
    nameDialog,
    setNameDialog,
    closeHeaderMenus,
    closeMoreActionsMenu,
    closeContextMenus,
    openContextMenu,
    openNameDialog,
    submitName,
  };
}
