// An in-memory workspace behind the bridge methods the documents use, for tests.
import type { ToastRequest } from '../lib/toasts';
import type { DocumentsBridge, DocumentsEnv, WorkspaceApi } from './env';
import { DocumentsController } from './controller';
import { initialVersionStatus } from '../version/records';
import type {
  DocumentProvenanceRow,
  DocumentRecord,
  SavedDocumentRecord,
  MarkdownFileChangedEvent,
  WorkspaceSnapshot,
  WorkspaceTreeNode,
} from '../bridge/types';

export const ROOT = '/ws';

/** Stands in for the native SHA-256: distinct texts get distinct names. */
export const fakeHash = (content: string): string => `hash:${content}`;

type Failing = Partial<Record<keyof WorkspaceApi | 'inheritSessions' | 'getStatus', string>>;

export class FakeWorkspace {
  files = new Map<string, string>();
  /** Stored media by document and relative path. */
  assets = new Map<string, Uint8Array>();
  provenance = new Map<string, DocumentProvenanceRow>();
  calls: Array<[string, ...unknown[]]> = [];
  failing: Failing = {};
  watched: string[] = [];
  private changedHandlers = new Set<(snapshot: WorkspaceSnapshot) => void>();
  private fileHandlers = new Set<(event: MarkdownFileChangedEvent) => void>();

  constructor(files: Record<string, string> = {}) {
    for (const [name, content] of Object.entries(files)) this.files.set(`${ROOT}/${name}`, content);
  }

  record(path: string): DocumentRecord {
    const content = this.files.get(path);
    if (content === undefined) throw new Error('No such file or directory (os error 2)');
    return {
      path,
      name: path.slice(path.lastIndexOf('/') + 1),
      content,
      contentHash: fakeHash(content),
      relativePath: path.slice(ROOT.length + 1),
      workspaceFolderId: 'folder-1',
    };
  }

  snapshot(): WorkspaceSnapshot {
    const root: WorkspaceTreeNode = {
      id: `folder:${ROOT}`,
      name: 'ws',
      type: 'folder',
      source: 'filesystem',
      path: ROOT,
      relativePath: '',
      workspaceFolderId: 'folder-1',
      children: [],
    };
    const folders = new Map<string, WorkspaceTreeNode>([[ROOT, root]]);
    const folderOf = (dir: string): WorkspaceTreeNode => {
      const existing = folders.get(dir);
      if (existing) return existing;
      const node: WorkspaceTreeNode = {
        id: `folder:${dir}`,
        name: dir.slice(dir.lastIndexOf('/') + 1),
        type: 'folder',
        source: 'filesystem',
        path: dir,
        relativePath: dir.slice(ROOT.length + 1),
        workspaceFolderId: 'folder-1',
        children: [],
      };
      folders.set(dir, node);
      folderOf(dir.slice(0, dir.lastIndexOf('/'))).children!.push(node);
      return node;
    };
    for (const path of [...this.files.keys()].sort()) {
      const { name, relativePath, workspaceFolderId } = this.record(path);
      folderOf(path.slice(0, path.lastIndexOf('/'))).children!.push({
        id: `file:${path}`,
        name,
        type: 'file',
        source: 'filesystem',
        path,
        relativePath,
        workspaceFolderId,
      });
    }
    // Like the native scan: folders first, then files, each by name.
    for (const folder of folders.values()) {
      folder.children!.sort((a, b) => (a.type === b.type ? (a.name < b.name ? -1 : 1) : a.type === 'folder' ? -1 : 1));
    }
    return {
      folders: [{ id: 'folder-1', name: 'ws', path: ROOT, createdAt: 1 }],
      tree: [root],
      totalMarkdownFiles: this.files.size,
    };
  }

  emitFileChanged(path: string): void {
    const event: MarkdownFileChangedEvent = { path, status: 'changed', file: this.record(path) };
    for (const handler of this.fileHandlers) handler(event);
  }

  emitFileUnavailable(path: string): void {
    for (const handler of this.fileHandlers) handler({ path, status: 'unavailable' });
  }

  /** Like the native save: an outside version that neither the base nor the new text names is kept beside the file. */
  private save(filePath: string, content: string, baseContentHash?: string): SavedDocumentRecord {
    const stored = this.record(filePath).content;
    let outsideChangeCopy;
    if (baseContentHash !== undefined && stored !== content && fakeHash(stored) !== baseContentHash) {
      const copy = filePath.replace(/\.md$/, ' (outside change).md');
      this.files.set(copy, stored);
      const { path, name, relativePath } = this.record(copy);
      outsideChangeCopy = { path, name, relativePath };
    }
    this.files.set(filePath, content);
    return { ...this.record(filePath), ...(outsideChangeCopy ? { outsideChangeCopy } : {}) };
  }

  emitWorkspaceChanged(): void {
    for (const handler of this.changedHandlers) handler(this.snapshot());
  }

  private async answer<T>(name: keyof Failing, args: unknown[], body: () => T): Promise<T> {
    this.calls.push([name, ...args]);
    await Promise.resolve();
    const failure = this.failing[name];
    if (failure !== undefined) throw failure;
    return body();
  }

  callsOf(name: string): unknown[][] {
    return this.calls.filter(([called]) => called === name).map(([, ...args]) => args);
  }

  bridge(): DocumentsBridge {
    const workspace: WorkspaceApi = {
      get: () => this.answer('get', [], () => this.snapshot()),
      addFolder: () => this.answer('addFolder', [], () => this.snapshot()),
      createDatabaseWorkspace: (name) =>
        this.answer('createDatabaseWorkspace', [name], () => ({ snapshot: this.snapshot(), path: 'mendrel-db://root/x' })),
      readMarkdown: (filePath) => this.answer('readMarkdown', [filePath], () => this.record(filePath)),
      watchMarkdownFiles: (filePaths) =>
        this.answer('watchMarkdownFiles', [filePaths], () => {
          this.watched = filePaths;
          return null;
        }),
      saveMarkdown: (filePath, content, baseContentHash) =>
        this.answer('saveMarkdown', [filePath, content, baseContentHash], () => this.save(filePath, content, baseContentHash)),
      saveMarkdownAs: (parentPath, name, content) =>
        this.answer('saveMarkdownAs', [parentPath, name, content], () => {
          const path = `${parentPath}/${name.endsWith('.md') ? name : `${name}.md`}`;
          this.files.set(path, content);
          return { file: this.record(path), path, snapshot: this.snapshot() };
        }),
      // Like the native side: beside the document, in a folder named after it.
      saveAsset: (documentPath, payload) =>
        this.answer('saveAsset', [documentPath, payload], () => {
          const assetPath = `./${documentPath.slice(documentPath.lastIndexOf('/') + 1).replace(/\.md$/, '')}.assets/${payload.fileName}`;
          const bytes = new Uint8Array(payload.data);
          this.assets.set(`${documentPath}\n${assetPath}`, bytes);
          return {
            assetPath,
            byteSize: bytes.length,
            exists: true,
            fileName: payload.fileName,
            isExternal: false,
            mimeType: payload.mimeType,
            url: `mendrel-asset://${assetPath}`,
          };
        }),
      createEntry: (parentPath, entryType, name) =>
        this.answer('createEntry', [parentPath, entryType, name], () => {
          const path = `${parentPath}/${name}`;
          if (entryType === 'file') this.files.set(path, '');
          return { snapshot: this.snapshot(), path };
        }),
      renameEntry: (filePath, name) =>
        this.answer('renameEntry', [filePath, name], () => {
          const path = `${filePath.slice(0, filePath.lastIndexOf('/'))}/${name}`;
          for (const [existing, content] of [...this.files]) {
            if (existing === filePath || existing.startsWith(`${filePath}/`)) {
              this.files.delete(existing);
              this.files.set(path + existing.slice(filePath.length), content);
            }
          }
          return { snapshot: this.snapshot(), path };
        }),
      duplicateEntry: (filePath) =>
        this.answer('duplicateEntry', [filePath], () => {
          const path = filePath.replace(/\.md$/, ' copy.md');
          this.files.set(path, this.files.get(filePath) ?? '');
          return { snapshot: this.snapshot(), path };
        }),
      pasteEntry: (sourcePath, targetFolderPath, mode) =>
        this.answer('pasteEntry', [sourcePath, targetFolderPath, mode], () => {
          const path = `${targetFolderPath}/${sourcePath.slice(sourcePath.lastIndexOf('/') + 1)}`;
          this.files.set(path, this.files.get(sourcePath) ?? '');
          if (mode === 'cut') this.files.delete(sourcePath);
          return { snapshot: this.snapshot(), path };
        }),
      deleteEntry: (filePath) =>
        this.answer('deleteEntry', [filePath], () => {
          for (const existing of [...this.files.keys()]) {
            if (existing === filePath || existing.startsWith(`${filePath}/`)) this.files.delete(existing);
          }
          return this.snapshot();
        }),
      removeFolder: (id) => this.answer('removeFolder', [id], () => this.snapshot()),
      reveal: (filePath) => this.answer('reveal', [filePath], () => null),
      openPath: (filePath) => this.answer('openPath', [filePath], () => null),
      copyPath: (filePath) => this.answer('copyPath', [filePath], () => null),
      readProvenance: (documentKey) => this.answer('readProvenance', [documentKey], () => this.provenance.get(documentKey) ?? null),
      saveProvenance: (snapshot) =>
        this.answer('saveProvenance', [snapshot], () => {
          this.provenance.set(snapshot.documentKey, snapshot);
          return snapshot;
        }),
      deleteProvenance: (documentKey) =>
        this.answer('deleteProvenance', [documentKey], () => {
          this.provenance.delete(documentKey);
          return null;
        }),
      onChanged: (handler) => {
        this.changedHandlers.add(handler);
        return () => this.changedHandlers.delete(handler);
      },
      onMarkdownFileChanged: (handler) => {
        this.fileHandlers.add(handler);
        return () => this.fileHandlers.delete(handler);
      },
    };
    return {
      workspace,
      agent: { inheritSessions: (source, target) => this.answer('inheritSessions', [source, target], () => ({ movedSessions: 0 })) },
      versionManager: { getStatus: () => this.answer('getStatus', [], () => initialVersionStatus) },
    };
  }
}

export interface Harness {
  fake: FakeWorkspace;
  controller: DocumentsController;
  toasts: ToastRequest[];
  confirms: string[];
  /** The answer the next confirmation prompts get. */
  confirmAnswer: { value: boolean };
}

export function harness(files: Record<string, string> = {}, env: Partial<DocumentsEnv> = {}): Harness {
  const fake = new FakeWorkspace(files);
  const toasts: ToastRequest[] = [];
  const confirms: string[] = [];
  const confirmAnswer = { value: true };
  const controller = new DocumentsController({
    bridge: fake.bridge(),
    toast: (toast) => toasts.push(toast),
    confirm: (message) => {
      confirms.push(message);
      return confirmAnswer.value;
    },
    nextFrame: (callback) => callback(),
    ...env,
  });
  controller.connect();
  return { fake, controller, toasts, confirms, confirmAnswer };
}

/** Lets every pending promise of the fake settle. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}
