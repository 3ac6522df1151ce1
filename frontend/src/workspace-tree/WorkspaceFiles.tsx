import './tree.css';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { ChevronDown, ChevronRight, Database, FileText, Folder, FolderPlus } from 'lucide-react';
import { useDocuments, useDocumentsState } from '../documents/context';
import type { WorkspaceTreeNode } from '../bridge/types';
import { useTree, useTreeState } from './context';
import { isWorkspaceRoot, nestRows, visibleRows, type NestedRow, type TreeRow } from './tree';
import { IconButton } from '../lib/IconButton';

export const TREE_ROW_HEIGHT = 28;
// Rows drawn beyond each edge of the visible part, so that scrolling shows no gap.
const OVERSCAN_ROWS = 16;

export interface WorkspaceFilesProps {
  onNewDatabaseWorkspace(): void;
  /** A right-click on a node: the shell opens the tree context menu there. */
  onNodeContextMenu(event: ReactMouseEvent, node: WorkspaceTreeNode): void;
}

/** The sidebar's Files view: the workspace tree with its toolbar. */
export function WorkspaceFiles({ onNewDatabaseWorkspace, onNodeContextMenu }: WorkspaceFilesProps) {
  const tree = useTree();
  const nodes = useDocumentsState((state) => state.snapshot.tree);
  const loading = useDocumentsState((state) => state.workspaceLoading);

  let content;
  if (loading) content = <div className="loading-state">Loading workspace...</div>;
  else if (nodes.length === 0) content = <div className="empty-sidebar-state">Add a system folder or create a database workspace.</div>;
  else content = <TreeRows nodes={nodes} onNodeContextMenu={onNodeContextMenu} />;
  return (
    <nav className="workspace-files" aria-label="Workspace files">
      <div className="directory-toolbar">
        <span className="directory-toolbar-label">Workspace</span>
        <IconButton
          className="directory-toolbar-btn"
          label="New database workspace"
          icon={<Database size={15} aria-hidden="true" />}
          onClick={onNewDatabaseWorkspace}
        />
        <IconButton
          className="directory-toolbar-btn"
          label="Add folder"
          icon={<FolderPlus size={15} aria-hidden="true" />}
          onClick={() => void tree.addFolders()}
        />
      </div>
      {content}
    </nav>
  );
}

function scrollParentOf(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return parent;
  }
  return null;
}

/**
 * The open part of the tree as rows, of which only those near the visible part of the
 * sidebar are in the page: a workspace of ten thousand files draws a few dozen rows.
 */
function TreeRows({
  nodes,
  onNodeContextMenu,
}: {
  nodes: WorkspaceTreeNode[];
  onNodeContextMenu: WorkspaceFilesProps['onNodeContextMenu'];
}) {
  const openFolders = useDocumentsState((state) => state.openFolders);
  const activePath = useDocumentsState((state) => state.activePath);
  const renamePath = useTreeState((state) => state.rename?.path ?? null);
  const rows = useMemo(() => visibleRows(nodes, openFolders), [nodes, openFolders]);
  const listRef = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState({ first: 0, last: 64 });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollParentOf(list);
    const update = () => {
      const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
      const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
      const offset = viewTop - list.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(offset / TREE_ROW_HEIGHT) - OVERSCAN_ROWS);
      const last = Math.ceil((offset + viewHeight) / TREE_ROW_HEIGHT) + OVERSCAN_ROWS;
      setRange((current) => (current.first === first && current.last === last ? current : { first, last }));
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    const observer = typeof ResizeObserver === 'function' && scroller ? new ResizeObserver(update) : null;
    if (scroller) observer?.observe(scroller);
    return () => {
      target.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      observer?.disconnect();
    };
  }, [rows.length]);

  // A row that starts an inline rename is scrolled into view, so that its field is there.
  useEffect(() => {
    if (renamePath === null) return;
    const index = rows.findIndex((row) => row.node.path === renamePath);
    const list = listRef.current;
    const scroller = list && scrollParentOf(list);
    if (index < 0 || !list || !scroller) return;
    const rowTop = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop + index * TREE_ROW_HEIGHT;
    if (rowTop < scroller.scrollTop || rowTop + TREE_ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) {
      scroller.scrollTop = rowTop - scroller.clientHeight / 2;
    }
  }, [renamePath, rows]);

  // A folder opened since the last drawing fades its branch in; one drawn again by scrolling does not.
  const drawnOpen = useRef(openFolders);
  useEffect(() => {
    drawnOpen.current = openFolders;
  }, [openFolders]);

  const draw = ({ index, row, children }: NestedRow) => {
    const { node } = row;
    const open = openFolders[node.id] === true;
    const item = (
      <TreeRowView
        key={node.id}
        row={row}
        top={index * TREE_ROW_HEIGHT}
        open={open}
        active={node.path === activePath}
        renaming={node.path === renamePath}
        onNodeContextMenu={onNodeContextMenu}
      />
    );
    if (node.type !== 'folder') return item;
    return (
      <div key={node.id} className="tree-node" role="none">
        {item}
        {open && children.length > 0 && <TreeBranch fadeIn={drawnOpen.current[node.id] !== true}>{children.map(draw)}</TreeBranch>}
      </div>
    );
  };
  return (
    <div ref={listRef} className="workspace-tree" role="tree" style={{ height: rows.length * TREE_ROW_HEIGHT }}>
      {nestRows(rows, range.first, range.last).map(draw)}
    </div>
  );
}

function TreeBranch({ fadeIn, children }: { fadeIn: boolean; children: ReactNode }) {
  // Decided when the branch appears: later drawings neither start nor stop the fade.
  const [fades] = useState(fadeIn);
  return (
    <div className={`tree-branch${fades ? ' is-opening' : ''}`} role="group">
      {children}
    </div>
  );
}

interface TreeRowViewProps {
  row: TreeRow;
  top: number;
  open: boolean;
  active: boolean;
  renaming: boolean;
  onNodeContextMenu: WorkspaceFilesProps['onNodeContextMenu'];
}

const TreeRowView = memo(function TreeRowView({ row, top, open, active, renaming, onNodeContextMenu }: TreeRowViewProps) {
  const documents = useDocuments();
  const { node, depth } = row;
  const folder = node.type === 'folder';
  const Icon = folder ? (node.source === 'database' && isWorkspaceRoot(node) ? Database : Folder) : FileText;
  const Chevron = open ? ChevronDown : ChevronRight;
  const style = { top, paddingLeft: 10 + 18 * depth };
  const className = `tree-item${active && !folder ? ' active' : ''}`;
  const inner = (
    <>
      {folder && <Chevron className="tree-chevron" size={14} aria-hidden="true" />}
      <Icon className="tree-item-icon" size={15} aria-hidden="true" />
      {renaming ? <InlineRenameInput /> : <span className="tree-item-name">{node.name}</span>}
    </>
  );
  // A text field cannot sit inside a button, so a row being renamed is a plain box.
  if (renaming) {
    return (
      <div className={className} style={style} data-path={node.path} role="treeitem" aria-level={depth + 1}>
        {inner}
      </div>
    );
  }
  return (
    <button
      type="button"
      className={className}
      style={style}
      data-path={node.path}
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={folder ? open : undefined}
      aria-selected={active}
      onClick={() => (folder ? documents.setFolderOpen(node.id, !open) : void documents.openDocument(node.path))}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        onNodeContextMenu(event, node);
      }}
    >
      {inner}
    </button>
  );
});

function InlineRenameInput() {
  const tree = useTree();
  const value = useTreeState((state) => state.rename?.value ?? '');
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  return (
    <input
      ref={inputRef}
      className="tree-inline-input"
      value={value}
      aria-label="New name"
      onClick={(event) => event.stopPropagation()}
      onMouseDown={(event) => event.stopPropagation()}
      onChange={(event) => tree.updateRename(event.target.value)}
      onBlur={() => void tree.commitRename()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          event.currentTarget.blur();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          tree.cancelRename();
        }
      }}
    />
  );
}
