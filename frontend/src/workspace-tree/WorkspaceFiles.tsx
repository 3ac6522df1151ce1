import './tree.css';
import { memo, useEffect, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { ChevronDown, ChevronRight, Database, FileText, Folder, FolderPlus } from 'lucide-react';
import { useDocuments, useDocumentsState } from '../documents/context';
import type { WorkspaceTreeNode } from '../documents/records';
import { useTree, useTreeState } from './context';
import { TreeContextMenu } from './TreeContextMenu';
import { isWorkspaceRoot } from './tree';

/** The sidebar's Files view: the workspace tree with its toolbar. */
export function WorkspaceFiles({ onNewDatabaseWorkspace }: { onNewDatabaseWorkspace(): void }) {
  const tree = useTree();
  const nodes = useDocumentsState((state) => state.snapshot.tree);
  const loading = useDocumentsState((state) => state.workspaceLoading);
  const openFolders = useDocumentsState((state) => state.openFolders);
  const activePath = useDocumentsState((state) => state.activePath);
  const renamePath = useTreeState((state) => state.rename?.path ?? null);

  let content;
  if (loading) content = <div className="loading-state">Loading workspace...</div>;
  else if (nodes.length === 0) content = <div className="empty-sidebar-state">Add a system folder or create a database workspace.</div>;
  else {
    content = (
      <div className="workspace-tree">
        {nodes.map((node) => (
          <TreeNodeView key={node.id} node={node} depth={0} openFolders={openFolders} activePath={activePath} renamePath={renamePath} />
        ))}
      </div>
    );
  }
  return (
    <nav className="workspace-files" aria-label="Workspace files">
      <div className="directory-toolbar">
        <span className="directory-toolbar-label">Workspace</span>
        <button type="button" className="directory-toolbar-btn" aria-label="New database workspace" title="New database workspace" onClick={onNewDatabaseWorkspace}>
          <Database size={15} aria-hidden="true" />
        </button>
        <button type="button" className="directory-toolbar-btn" aria-label="Add folder" title="Add folder" onClick={() => void tree.addFolders()}>
          <FolderPlus size={15} aria-hidden="true" />
        </button>
      </div>
      {content}
      <TreeContextMenu />
    </nav>
  );
}

interface TreeNodeViewProps {
  node: WorkspaceTreeNode;
  depth: number;
  openFolders: Record<string, boolean>;
  /** Passed down only where it matters, so that the other nodes keep their last render. */
  activePath: string | null;
  renamePath: string | null;
}

const TreeNodeView = memo(function TreeNodeView({ node, depth, openFolders, activePath, renamePath }: TreeNodeViewProps) {
  const documents = useDocuments();
  const tree = useTree();
  const indent = { paddingLeft: 10 + 18 * depth };
  const onContextMenu = (event: ReactMouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    tree.openContextMenu(event.clientX, event.clientY, node);
  };
  const renaming = renamePath === node.path;
  const label = renaming ? <InlineRenameInput /> : <span className="tree-item-name">{node.name}</span>;

  if (node.type === 'file') {
    if (renaming) {
      return (
        <div className={`tree-item${node.path === activePath ? ' active' : ''}`} style={indent} data-path={node.path}>
          <FileText className="tree-item-icon" size={15} aria-hidden="true" />
          {label}
        </div>
      );
    }
    return (
      <button
        type="button"
        className={`tree-item${node.path === activePath ? ' active' : ''}`}
        style={indent}
        data-path={node.path}
        onClick={() => void documents.openDocument(node.path)}
        onContextMenu={onContextMenu}
      >
        <FileText className="tree-item-icon" size={15} aria-hidden="true" />
        {label}
      </button>
    );
  }

  const open = openFolders[node.id] === true;
  const children = Array.isArray(node.children) ? node.children : [];
  const isDatabaseRoot = node.source === 'database' && isWorkspaceRoot(node);
  const Icon = isDatabaseRoot ? Database : Folder;
  const inside = (path: string | null) => (path !== null && path.startsWith(node.path) ? path : null);
  const row = (
    <>
      {open ? <ChevronDown className="tree-chevron" size={14} aria-hidden="true" /> : <ChevronRight className="tree-chevron" size={14} aria-hidden="true" />}
      <Icon className="tree-item-icon" size={15} aria-hidden="true" />
      {label}
    </>
  );
  return (
    <div className="tree-node">
      {renaming ? (
        <div className="tree-item" style={indent} data-path={node.path}>
          {row}
        </div>
      ) : (
        <button
          type="button"
          className="tree-item"
          style={indent}
          aria-expanded={open}
          data-path={node.path}
          onClick={() => documents.setFolderOpen(node.id, !open)}
          onContextMenu={onContextMenu}
        >
          {row}
        </button>
      )}
      {open && (
        <div className="tree-branch">
          {children.map((child) => (
            <TreeNodeView
              key={child.id}
              node={child}
              depth={depth + 1}
              openFolders={openFolders}
              activePath={child.type === 'file' ? activePath : inside(activePath)}
              renamePath={child.type === 'file' ? renamePath : inside(renamePath)}
            />
          ))}
        </div>
      )}
    </div>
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
