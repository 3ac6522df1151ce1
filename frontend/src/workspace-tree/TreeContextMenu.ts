import { type LucideIcon, Clipboard, Copy, ExternalLink, FilePlus, Folder, FolderPlus, Pencil, Scissors, Trash2, X } from 'lucide-react';
import type { Platform } from '../bridge';
import type { WorkspaceTreeNode } from '../bridge/types';
import type { TreeController } from './treeController';
import { isWorkspaceRoot } from './tree';

export interface TreeMenuItem {
  label: string;
  icon: LucideIcon;
  destructive?: boolean;
  run(): unknown;
}

export type TreeMenuEntry = TreeMenuItem | 'separator';

// The file manager's items in the platform's own wording.
const FILE_MANAGER_LABELS: Record<Platform, { open: string; reveal: string }> = {
  darwin: { open: 'Open in Finder', reveal: 'Reveal in Finder' },
  win32: { open: 'Open in File Explorer', reveal: 'Reveal in File Explorer' },
  linux: { open: 'Open in File Manager', reveal: 'Show in File Manager' },
};

/** The tree context menu's items for a node, in order. */
export function treeMenuEntries(node: WorkspaceTreeNode, tree: TreeController, platform: Platform): TreeMenuEntry[] {
  const fileManager = FILE_MANAGER_LABELS[platform];
  const clipboard = tree.getState().clipboard;
  const folder = node.type === 'folder';
  const onDisk = node.source === 'filesystem';
  const entries: TreeMenuEntry[] = [];
  if (folder) {
    entries.push(
      { label: 'New File', icon: FilePlus, run: () => tree.createEntry(node, 'file') },
      { label: 'New Folder', icon: FolderPlus, run: () => tree.createEntry(node, 'folder') },
    );
    if (clipboard) entries.push({ label: `Paste ${clipboard.name}`, icon: Clipboard, run: () => tree.paste(node) });
    entries.push('separator');
    if (onDisk) entries.push({ label: fileManager.open, icon: ExternalLink, run: () => tree.openPath(node) });
  }
  if (onDisk) entries.push({ label: fileManager.reveal, icon: Folder, run: () => tree.reveal(node) });
  entries.push({ label: 'Copy Path', icon: Copy, run: () => tree.copyPath(node) });
  if (isWorkspaceRoot(node)) {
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
