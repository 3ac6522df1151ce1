import { DATABASE_PATH_PREFIX, type AgentRuntimeContext, type DocumentRecord, type WorkspaceSnapshot } from '../bridge/types';
import { isUntitledPath } from '../documents/tabs';
import { nodeByPath } from '../workspace-tree/tree';

/** The agent's view of a document: its workspace root, or a brainstorm scope for an untitled one. */
export function buildAgentContext(document: DocumentRecord | null, snapshot: WorkspaceSnapshot, selectedText = ''): AgentRuntimeContext {
  const context: AgentRuntimeContext = { workspaceType: 'none' };
  if (document && !isUntitledPath(document.path)) {
    const node = nodeByPath(snapshot.tree, document.path);
    let root: string | undefined;
    if (node?.source === 'database' || document.path.startsWith(DATABASE_PATH_PREFIX)) {
      root = `${DATABASE_PATH_PREFIX}root/${document.workspaceFolderId}`;
      context.workspaceType = 'database';
    } else if (node?.source === 'filesystem' || snapshot.folders.some((folder) => folder.id === document.workspaceFolderId)) {
      root = snapshot.folders.find((folder) => folder.id === document.workspaceFolderId)?.path;
      context.workspaceType = root ? 'filesystem' : 'none';
    }
    if (context.workspaceType !== 'none' && root) {
      context.workspaceRootPath = root;
      context.currentFilePath = document.path;
    }
  } else if (document) {
    context.brainstormSessionKey = document.path;
  }
  const selection = selectedText.trim();
  if (selection) context.selectedText = selection;
  return context;
}
