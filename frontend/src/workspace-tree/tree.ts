import type { WorkspaceTreeNode } from '../bridge/types';

export interface FolderListEntry {
  depth: number;
  id: string;
  name: string;
  path: string;
  source: WorkspaceTreeNode['source'];
  /** Names from the top-level folder down to this one, joined with "/". */
  relativePath: string;
}

function childrenOf(node: WorkspaceTreeNode): WorkspaceTreeNode[] {
  return Array.isArray(node.children) ? node.children : [];
}

export function isWorkspaceRoot(node: WorkspaceTreeNode): boolean {
  return node.type === 'folder' && node.relativePath === '';
}

/** Every node in depth-first order, the tree's own drawing order. */
export function* walkTree(nodes: readonly WorkspaceTreeNode[]): Generator<WorkspaceTreeNode> {
  for (const node of nodes) {
    yield node;
    yield* walkTree(childrenOf(node));
  }
}

export function firstFile(nodes: readonly WorkspaceTreeNode[]): WorkspaceTreeNode | null {
  for (const node of walkTree(nodes)) if (node.type === 'file') return node;
  return null;
}

/** File nodes by path; the first occurrence wins when nested roots list a file twice. */
export function filesByPath(nodes: readonly WorkspaceTreeNode[]): Map<string, WorkspaceTreeNode> {
  const files = new Map<string, WorkspaceTreeNode>();
  for (const node of walkTree(nodes)) {
    if (node.type === 'file' && !files.has(node.path)) files.set(node.path, node);
  }
  return files;
}

/**
 * The folder that held the entry at `relativePath` of a workspace folder, or the nearest folder
 * above it that still exists; null when the workspace folder itself is gone.
 */
export function folderHolding(
  nodes: readonly WorkspaceTreeNode[],
  workspaceFolderId: string,
  relativePath: string,
): WorkspaceTreeNode | null {
  const folders = new Map<string, WorkspaceTreeNode>();
  for (const node of walkTree(nodes)) {
    if (node.type === 'folder' && node.workspaceFolderId === workspaceFolderId && !folders.has(node.relativePath)) {
      folders.set(node.relativePath, node);
    }
  }
  const parts = relativePath.split('/');
  for (let length = parts.length - 1; length >= 0; length--) {
    const folder = folders.get(parts.slice(0, length).join('/'));
    if (folder) return folder;
  }
  return null;
}

export function nodeByPath(nodes: readonly WorkspaceTreeNode[], path: string): WorkspaceTreeNode | null {
  for (const node of walkTree(nodes)) if (node.path === path) return node;
  return null;
}

export function folderList(nodes: readonly WorkspaceTreeNode[]): FolderListEntry[] {
  const list: FolderListEntry[] = [];
  const visit = (level: readonly WorkspaceTreeNode[], depth: number, parentPath: string) => {
    for (const node of level) {
      if (node.type !== 'folder') continue;
      const relativePath = parentPath ? `${parentPath}/${node.name}` : node.name;
      list.push({ depth, id: node.id, name: node.name, path: node.path, source: node.source, relativePath });
      visit(childrenOf(node), depth + 1, relativePath);
    }
  };
  visit(nodes, 0, '');
  return list;
}

/** Opens every top-level node, keeping the other open states as they are. */
export function expandTopLevel(
  openFolders: Readonly<Record<string, boolean>>,
  nodes: readonly WorkspaceTreeNode[],
): Record<string, boolean> {
  if (nodes.every((node) => openFolders[node.id])) return openFolders as Record<string, boolean>;
  const next = { ...openFolders };
  for (const node of nodes) next[node.id] = true;
  return next;
}

export interface TreeRow {
  node: WorkspaceTreeNode;
  depth: number;
  /** The index of the row of the node's folder, -1 for a top-level node. */
  parent: number;
}

/** The rows the tree draws: every node whose ancestors are all open, in depth-first order. */
export function visibleRows(nodes: readonly WorkspaceTreeNode[], openFolders: Readonly<Record<string, boolean>>): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (level: readonly WorkspaceTreeNode[], depth: number, parent: number) => {
    for (const node of level) {
      const index = rows.push({ node, depth, parent }) - 1;
      if (node.type === 'folder' && openFolders[node.id]) visit(childrenOf(node), depth + 1, index);
    }
  };
  visit(nodes, 0, -1);
  return rows;
}

export interface NestedRow {
  index: number;
  row: TreeRow;
  /** The drawn rows inside this one's folder. */
  children: NestedRow[];
}

/**
 * The rows from `first` to `last` with the folders that hold them, nested as folders hold
 * their children, in drawing order: only part of the tree is drawn, but always as a tree.
 */
export function nestRows(rows: readonly TreeRow[], first: number, last: number): NestedRow[] {
  const placed = new Map<number, NestedRow>();
  const roots: NestedRow[] = [];
  const place = (index: number): NestedRow => {
    const existing = placed.get(index);
    if (existing) return existing;
    const nested: NestedRow = { index, row: rows[index], children: [] };
    placed.set(index, nested);
    const parent = rows[index].parent;
    (parent < 0 ? roots : place(parent).children).push(nested);
    return nested;
  };
  for (let index = Math.max(0, first); index <= Math.min(last, rows.length - 1); index++) place(index);
  return roots;
}
