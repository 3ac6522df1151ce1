import { useEffect } from 'react';
import { type LucideIcon, Clipboard, Copy, ExternalLink, FilePlus, Folder, FolderPlus, Pencil, Scissors, Trash2, X } from 'lucide-react';
import type { WorkspaceTreeNode } from '../documents/records';
import { useTree, useTreeState } from './context';
import type { TreeClipboard, TreeController } from './treeController';
import { isWorkspaceRoot } from './tree';

export interface MenuItem {
  label: string;
  icon: LucideIcon;
  destructive?: boolean;
  run(): unknown;
}

export type MenuEntry = MenuItem | 'separator';

/** The tree context menu's items for a node, in order. */
export function treeMenuEntries(node: WorkspaceTreeNode, clipboard: TreeClipboard | null, tree: TreeController): MenuEntry[] {
  const folder = node.type === 'folder';
  const onDisk = node.source === 'filesystem';
  const root = isWorkspaceRoot(node);
  const entries: MenuEntry[] = [];
  if (folder) {
    entries.push(
      { label: 'New File', icon: FilePlus, run: () => tree.createEntry(node, 'file') },
      { label: 'New Folder', icon: FolderPlus, run: () => tree.createEntry(node, 'folder') },
    );
    if (clipboard) entries.push({ label: `Paste ${clipboard.name}`, icon: Clipboard, run: () => tree.paste(node) });
    entries.push('separator');
    if (onDisk) entries.push({ label: 'Open in Finder', icon: ExternalLink, run: () => tree.openPath(node) });
  }
  if (onDisk) entries.push({ label: 'Reveal in Finder', icon: Folder, run: () => tree.reveal(node) });
  entries.push({ label: 'Copy Path', icon: Copy, run: () => tree.copyPath(node) });
  if (root) {
    entries.push('separator', { label: 'Remove from Workspace', icon: X, destructive: true, run: () => tree.removeRoot(node) });
  } else {
    entries.push(
      'separator',
      { label: 'Copy', icon: Copy, run: () => tree.copy(node, 'copy') },
      { label: 'Cut', icon: Scissors, run: () => tree.copy(node, 'cut') },
      { label: 'Duplicate', icon: Copy, run: () => tree.duplicate(node) },
      { label: 'Rename', icon: Pencil, run: () => tree.startRename(node.path, node.name) },
      'separator',
      { label: 'Delete', icon: Trash2, destructive: true, run: () => tree.delete(node) },
    );
  }
  return entries;
}

export function TreeContextMenu() {
  const tree = useTree();
  const menu = useTreeState((state) => state.contextMenu);
  const clipboard = useTreeState((state) => state.clipboard);

  useEffect(() => {
    if (!menu) return;
    const close = () => tree.closeContextMenu();
    window.addEventListener('mousedown', close);
    window.addEventListener('resize', close);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('resize', close);
    };
  }, [menu, tree]);

  if (!menu) return null;
  return (
    <div
      className="context-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      onMouseDown={(event) => event.stopPropagation()}
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      {treeMenuEntries(menu.node, clipboard, tree).map((entry, index) =>
        entry === 'separator' ? (
          <div key={`separator-${index}`} className="context-menu-separator" role="separator" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className={`context-menu-item${entry.destructive ? ' destructive' : ''}`}
            onClick={() => {
              tree.closeContextMenu();
              void entry.run();
            }}
          >
            <entry.icon size={14} aria-hidden="true" />
            <span>{entry.label}</span>
          </button>
        ),
      )}
    </div>
  );
}
