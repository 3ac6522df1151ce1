// The AI-provenance steps around reads and saves of a document: its snapshot is read when it
// opens, and saved or deleted after every save.
import { provenanceHash, trackSourceEdit, type ProvenanceRange } from '../agent/provenanceRanges';
import {
  buildProvenanceSnapshot,
  currentSnapshot,
  documentSnapshot,
  hasAiContent,
  NO_PROVENANCE_STATE,
  parseProvenanceSnapshot,
  resolveStoredProvenance,
  storedRangesForText,
  type DocJson,
} from '../agent/provenanceSnapshot';
import type { MendrelBridge } from '../bridge';
import { DATABASE_PATH_PREFIX, type DocumentProvenanceRow, type DocumentRecord } from '../bridge/types';
import { isUntitledPath, type OpenDocumentTab, type ProvenanceFields } from './tabs';

export type ProvenanceApi = Pick<MendrelBridge['workspace'], 'readProvenance' | 'saveProvenance' | 'deleteProvenance'>;

/** What the rendered editor of a saved document holds: its document and the AI ranges it finds in the saved text. */
export interface EditorProvenance {
  document: DocJson | null;
  ranges: ProvenanceRange[];
}

const DATABASE_ENTRY_PREFIX = `${DATABASE_PATH_PREFIX}entry/`;
// The store refuses longer keys; a document whose key would be longer has no snapshot.
const MAX_KEY_BYTES = 1024;

export function documentKey(file: DocumentRecord): string | null {
  let key: string | null = null;
  if (file.path.startsWith(DATABASE_ENTRY_PREFIX)) key = `database:${file.path.slice(DATABASE_ENTRY_PREFIX.length)}`;
  else if (file.workspaceFolderId && file.relativePath && !isUntitledPath(file.path)) {
    key = `filesystem:${file.workspaceFolderId}:${file.relativePath}`;
  }
  if (key === null) return null;
  const trimmed = key.trim();
  return trimmed !== '' && new TextEncoder().encode(trimmed).length <= MAX_KEY_BYTES ? key : null;
}

export function workspaceType(file: DocumentRecord): DocumentProvenanceRow['workspaceType'] | null {
  if (file.path.startsWith(DATABASE_ENTRY_PREFIX)) return 'database';
  return file.workspaceFolderId ? 'filesystem' : null;
}

export async function loadProvenance(api: ProvenanceApi, file: DocumentRecord): Promise<ProvenanceFields> {
  const key = documentKey(file);
  if (key === null) return NO_PROVENANCE_STATE;
  const row = await api.readProvenance(key);
  return row ? resolveStoredProvenance(file.content, row.markdownHash, row.snapshotJson) : NO_PROVENANCE_STATE;
}

/** The provenance of `text` from its editor, else from the tab's own snapshot; the version 1 form when only marks are left. */
export function provenanceForText(text: string, tab: ProvenanceFields, editor: EditorProvenance | null): ProvenanceFields {
  const stored = currentSnapshot(tab, text);
  if (editor && editor.ranges.length > 0) return buildProvenanceSnapshot(text, editor.ranges, editor.document, null);
  if (stored?.version === 2) {
    return buildProvenanceSnapshot(text, stored.ranges, editor?.document ?? stored.snapshot, stored.markSnapshot);
  }
  const document = editor?.document ?? (stored?.version === 1 ? stored.doc : null);
  return document && hasAiContent(document) ? documentSnapshot(text, document) : NO_PROVENANCE_STATE;
}

/** The state of a tab whose rendered editor holds edits, taken before it hands the text on unsaved. */
export function renderedProvenance(text: string, tab: ProvenanceFields, editor: EditorProvenance): ProvenanceFields {
  const ranges = editor.ranges.length > 0 ? editor.ranges : storedRangesForText(text, tab.provenanceSnapshotJson);
  const state = buildProvenanceSnapshot(text, ranges, editor.document, null);
  if (state.provenanceSnapshotJson === null && editor.document && hasAiContent(editor.document))
    return documentSnapshot(text, editor.document);
  return state;
}

/** A tab's state after an edit in the source editor: its answers follow the edit. */
export function sourceEditProvenance(previous: string, text: string, tab: ProvenanceFields): ProvenanceFields | undefined {
  const parsed = parseProvenanceSnapshot(tab.provenanceSnapshotJson);
  if (parsed?.version !== 2) return undefined;
  return buildProvenanceSnapshot(text, trackSourceEdit(previous, text, parsed.ranges), null, parsed.snapshot ?? parsed.markSnapshot);
}

/** Saves the snapshot of the saved text, or deletes the stored one when there is none; answers the tab's new state. */
export async function storeProvenance(
  api: ProvenanceApi,
  file: DocumentRecord,
  savedText: string,
  tab: OpenDocumentTab,
  editor: EditorProvenance | null,
): Promise<ProvenanceFields> {
  const key = documentKey(file);
  const type = workspaceType(file);
  if (key === null || type === null) return NO_PROVENANCE_STATE;
  const state = provenanceForText(savedText, tab, editor);
  if (state.provenanceSnapshotJson === null) {
    await api.deleteProvenance(key);
    return NO_PROVENANCE_STATE;
  }
  await api.saveProvenance({
    documentKey: key,
    documentPath: file.path,
    markdownHash: provenanceHash(savedText),
    snapshotJson: state.provenanceSnapshotJson,
    workspaceFolderId: file.workspaceFolderId,
    workspaceType: type,
  });
  return state;
}
