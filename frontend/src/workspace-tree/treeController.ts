import type { DocumentsEnv } from '../documents/env';
import type { DocumentsController } from '../documents/controller';
import type { WorkspaceTreeNode } from '../bridge/types';
import { isWorkspaceRoot, nodeByPath } from './tree';
import { Store } from '../lib/store';

export interface InlineRename {
  path: string;
  originalName: string;
  value: string;
}

export interface TreeClipboard {
  mode: 'copy' | 'cut';
  path: string;
  name: string;
}

export interface TreeState {
  rename: InlineRename | null;
  clipboard: TreeClipboard | null;
}

export type TreeEnv = Pick<DocumentsEnv, 'bridge' | 'toast' | 'confirm'>;

/**
 * The workspace tree's own state (inline rename and its page-only clipboard) and the entry
 * operations, each of which hands the answered snapshot to the documents.
 */
export class TreeController extends Store<TreeState> {
  constructor(
    private readonly documents: DocumentsController,
    private readonly env: TreeEnv,
  ) {
    super({ rename: null, clipboard: null });
  }

  private get workspace() {
    return this.env.bridge.workspace;
  }

  private fail(title: string, description: string): void {
    this.env.toast({ type: 'info', title, description });
  }

  // ---- rename and clipboard state -----------------------------------------------------------

  startRename(path: string, name: string): void {
    this.update({ rename: { path, originalName: name, value: name } });
  }

  updateRename(value: string): void {
    if (this.state.rename) this.update({ rename: { ...this.state.rename, value } });
  }

  cancelRename(): void {
    if (this.state.rename) this.update({ rename: null });
  }

  copy(node: WorkspaceTreeNode, mode: TreeClipboard['mode']): void {
    this.update({ clipboard: { mode, path: node.path, name: node.name } });
  }

  // ---- entry operations ---------------------------------------------------------------------

  async addFolders(): Promise<void> {
    try {
      const snapshot = await this.workspace.addFolder();
      this.documents.applySnapshot(snapshot);
      const count = snapshot.totalMarkdownFiles;
      this.env.toast({
        type: 'success',
        title: 'Workspace Updated',
        description: `${count} markdown file${count === 1 ? '' : 's'} loaded.`,
      });
    } catch {
      this.fail('Folder Not Added', 'Mendrel could not load that folder.');
    }
  }

  /** Answers whether the workspace was created, so that the dialog can close. */
  async createDatabaseWorkspace(name: string): Promise<boolean> {
    const trimmed = name.trim();
    if (!trimmed) return false;
    try {
      const answer = await this.workspace.createDatabaseWorkspace(trimmed);
      this.documents.applySnapshot(answer.snapshot, answer.path);
      this.env.toast({ type: 'success', title: 'Database Workspace Created', description: trimmed });
      return true;
    } catch {
      this.fail('Create Failed', 'Unable to create that database workspace.');
      return false;
    }
  }

  async createEntry(parent: WorkspaceTreeNode, kind: 'file' | 'folder'): Promise<void> {
    const requested = kind === 'file' ? 'Untitled.md' : 'New Folder';
    this.documents.setFolderOpen(parent.id, true);
    try {
      const answer = await this.workspace.createEntry(parent.path, kind, requested);
      this.documents.applySnapshot(answer.snapshot, answer.path);
      if (answer.path) this.startRename(answer.path, nodeByPath(answer.snapshot.tree, answer.path)?.name ?? requested);
    } catch {
      this.fail('Create Failed', `Unable to create that ${kind}.`);
    }
  }

  async commitRename(): Promise<void> {
    const rename = this.state.rename;
    if (!rename) return;
    this.update({ rename: null });
    const name = rename.value.trim();
    if (!name || name === rename.originalName) return;
    try {
      const answer = await this.workspace.renameEntry(rename.path, name);
      this.documents.applySnapshot(answer.snapshot, answer.path, rename.path);
    } catch {
      this.fail('Rename Failed', 'A file or folder with that name may already exist.');
    }
  }

  async duplicate(node: WorkspaceTreeNode): Promise<void> {
    try {
      const answer = await this.workspace.duplicateEntry(node.path);
      this.documents.applySnapshot(answer.snapshot, answer.path);
    } catch {
      this.fail('Duplicate Failed', 'Unable to duplicate that item.');
    }
  }

  async paste(target: WorkspaceTreeNode): Promise<void> {
    const clipboard = this.state.clipboard;
    if (!clipboard) return;
    try {
      const answer = await this.workspace.pasteEntry(clipboard.path, target.path, clipboard.mode);
      // A cut is a move: open documents follow it like a rename.
      this.documents.applySnapshot(answer.snapshot, answer.path, clipboard.mode === 'cut' ? clipboard.path : null);
      if (clipboard.mode === 'cut') this.update({ clipboard: null });
    } catch {
      this.fail('Paste Failed', 'Unable to paste the selected item here.');
    }
  }

  async delete(node: WorkspaceTreeNode): Promise<void> {
    if (!this.env.confirm(`Move "${node.name}" to Trash?`)) return;
    try {
      this.documents.applySnapshot(await this.workspace.deleteEntry(node.path));
    } catch {
      this.fail('Delete Failed', 'Unable to move that item to Trash.');
    }
  }

  /**
   * Removes a workspace root from the workspace. A disk folder stays on disk and can be added
   * again; a database workspace has nowhere else to live, so its removal is confirmed first.
   */
  async removeRoot(node: WorkspaceTreeNode): Promise<void> {
    if (!isWorkspaceRoot(node)) return;
    if (
      node.source === 'database' &&
      !this.env.confirm(`Remove the database workspace "${node.name}"? Its documents will no longer be available in Mendrel.`)
    ) {
      return;
    }
    try {
      this.documents.applySnapshot(await this.workspace.removeFolder(node.workspaceFolderId));
    } catch {
      this.fail('Workspace Not Removed', 'Unable to remove that folder from the workspace.');
    }
  }

  reveal(node: WorkspaceTreeNode): Promise<unknown> {
    return this.workspace.reveal(node.path);
  }

  openPath(node: WorkspaceTreeNode): Promise<unknown> {
    return this.workspace.openPath(node.path);
  }

  async copyPath(node: WorkspaceTreeNode): Promise<void> {
    await this.workspace.copyPath(node.path);
    this.env.toast({ type: 'success', title: 'Path Copied', description: node.path });
  }
}
