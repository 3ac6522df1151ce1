// The AI-provenance steps around reads and saves. Without a rendered editor there are no
// AI ranges to take from the page, so a stored snapshot is kept only while it was made for
// the very text being read or saved; richer re-anchoring belongs to the agent's code.
import { DATABASE_PATH_PREFIX, type DocumentProvenanceRow, type DocumentRecord } from './records';
import { NO_PROVENANCE, type OpenDocumentTab, type ProvenanceFields } from './tabs';

export interface ProvenanceApi {
  readProvenance(documentKey: string): Promise<DocumentProvenanceRow | null>;
  saveProvenance(snapshot: DocumentProvenanceRow): Promise<unknown>;
  deleteProvenance(documentKey: string): Promise<unknown>;
}

const DATABASE_ENTRY_PREFIX = `${DATABASE_PATH_PREFIX}entry/`;

export function documentKey(file: DocumentRecord): string | null {
  if (file.path.startsWith(DATABASE_ENTRY_PREFIX)) return `database:${file.path.slice(DATABASE_ENTRY_PREFIX.length)}`;
  if (file.workspaceFolderId && file.relativePath) return `filesystem:${file.workspaceFolderId}:${file.relativePath}`;
  return null;
}

export function workspaceType(file: DocumentRecord): DocumentProvenanceRow['workspaceType'] | null {
  if (file.path.startsWith(DATABASE_ENTRY_PREFIX)) return 'database';
  return file.workspaceFolderId ? 'filesystem' : null;
}

/** 32-bit FNV-1a over the UTF-16 code units, as eight lower-case hexadecimal digits. */
export function provenanceHash(text: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

export async function loadProvenance(api: ProvenanceApi, file: DocumentRecord): Promise<ProvenanceFields> {
  const key = documentKey(file);
  if (key === null) return NO_PROVENANCE;
  const row = await api.readProvenance(key);
  const hash = provenanceHash(file.content);
  if (!row || row.markdownHash !== hash) return NO_PROVENANCE;
  return { provenanceMarkdownHash: hash, provenanceSnapshotJson: row.snapshotJson };
}

/** Stores the tab's snapshot for the saved text, or deletes the stored one when the tab holds none. */
export async function storeProvenance(
  api: ProvenanceApi,
  file: DocumentRecord,
  savedText: string,
  tab: OpenDocumentTab,
): Promise<ProvenanceFields> {
  const key = documentKey(file);
  const type = workspaceType(file);
  if (key === null || type === null) return NO_PROVENANCE;
  const hash = provenanceHash(savedText);
  if (tab.provenanceSnapshotJson === null) {
    await api.deleteProvenance(key);
    return NO_PROVENANCE;
  }
  // A snapshot made for another text is left for the agent's re-anchoring rather than lost.
  if (tab.provenanceMarkdownHash !== hash) return { provenanceMarkdownHash: tab.provenanceMarkdownHash, provenanceSnapshotJson: tab.provenanceSnapshotJson };
  await api.saveProvenance({
    documentKey: key,
    documentPath: file.path,
    markdownHash: hash,
    snapshotJson: tab.provenanceSnapshotJson,
    workspaceFolderId: file.workspaceFolderId,
    workspaceType: type,
  });
  return { provenanceMarkdownHash: hash, provenanceSnapshotJson: tab.provenanceSnapshotJson };
}
