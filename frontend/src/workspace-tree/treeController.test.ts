import { describe, expect, it } from 'vitest';
import { ROOT, harness, settle } from '../documents/fakeBridge.test-support';
import type { WorkspaceTreeNode } from '../bridge/types';
import { findTab } from '../documents/state';
import { nodeByPath } from './tree';
import { TreeController } from './treeController';

async function workbench(files: Record<string, string>, ...open: string[]) {
  const h = harness(files);
  const tree = new TreeController(h.controller, {
    bridge: h.fake.bridge(),
    toast: (toast) => h.toasts.push(toast),
    confirm: (message) => (h.confirms.push(message), h.confirmAnswer.value),
  });
  h.controller.keepSnapshot(h.fake.snapshot());
  for (const path of open) await h.controller.openDocument(`${ROOT}/${path}`);
  const node = (path: string) => nodeByPath(h.controller.getState().snapshot.tree, path.startsWith('/') ? path : `${ROOT}/${path}`)!;
  return { ...h, tree, node };
}

const databaseRoot: WorkspaceTreeNode = {
  id: 'database-root:w1',
  name: 'Notes',
  type: 'folder',
  source: 'database',
  path: 'mendrel-db://root/w1',
  relativePath: '',
  workspaceFolderId: 'w1',
  children: [],
};

describe('tree operations', () => {
  it('asks before moving an entry to the Trash, and closes its clean tab', async () => {
    const w = await workbench({ 'a.md': 'A', 'b.md': 'B' }, 'a.md', 'b.md');
    await w.tree.delete(w.node('b.md'));
    expect(w.confirms).toEqual(['Move "b.md" to Trash?']);
    expect(w.fake.files.has(`${ROOT}/b.md`)).toBe(false);
    expect(w.controller.getState().activePath).toBe(`${ROOT}/a.md`);
  });

  it('deletes nothing when the user declines', async () => {
    const w = await workbench({ 'a.md': 'A' });
    w.confirmAnswer.value = false;
    await w.tree.delete(w.node('a.md'));
    expect(w.fake.callsOf('deleteEntry')).toEqual([]);
  });

  it.each<[string, WorkspaceTreeNode | null, string[]]>([
    ['a disk folder is removed without asking', null, []],
    [
      'a database workspace asks first',
      databaseRoot,
      ['Remove the database workspace "Notes"? Its documents will no longer be available in Mendrel.'],
    ],
  ])('removing a workspace root: %s', async (_, root, questions) => {
    const w = await workbench({ 'a.md': 'A' });
    await w.tree.removeRoot(root ?? w.node(ROOT));
    expect(w.confirms).toEqual(questions);
    expect(w.fake.callsOf('removeFolder')).toEqual([[root ? 'w1' : 'folder-1']]);
  });

  it('renames in place, and the open tab follows with its unsaved text', async () => {
    const w = await workbench({ 'a.md': 'A' }, 'a.md');
    w.controller.edit(`${ROOT}/a.md`, 'typed');
    w.tree.startRename(`${ROOT}/a.md`, 'a.md');
    w.tree.updateRename('  b.md ');
    await w.tree.commitRename();
    const tab = findTab(w.controller.getState(), `${ROOT}/b.md`);
    expect(tab).toMatchObject({ draftContent: 'typed', file: { name: 'b.md' } });
    expect(w.tree.getState().rename).toBeNull();
  });

  it.each([['a.md'], ['   ']])('renaming to %j invokes nothing', async (value) => {
    const w = await workbench({ 'a.md': 'A' });
    w.tree.startRename(`${ROOT}/a.md`, 'a.md');
    w.tree.updateRename(value);
    await w.tree.commitRename();
    expect(w.fake.callsOf('renameEntry')).toEqual([]);
  });

  it('creates a file, opens it and starts renaming it', async () => {
    const w = await workbench({ 'a.md': 'A' });
    await w.tree.createEntry(w.node(ROOT), 'file');
    await settle();
    expect(w.fake.callsOf('createEntry')).toEqual([[ROOT, 'file', 'Untitled.md']]);
    expect(w.controller.getState().activePath).toBe(`${ROOT}/Untitled.md`);
    expect(w.tree.getState().rename).toEqual({ path: `${ROOT}/Untitled.md`, originalName: 'Untitled.md', value: 'Untitled.md' });
  });

  it('keeps the clipboard after a copy-paste and empties it after a cut-paste, the moved tab following', async () => {
    const w = await workbench({ 'a.md': 'A', 'notes/c.md': 'C' }, 'a.md');
    w.tree.copy(w.node('a.md'), 'copy');
    await w.tree.paste(w.node('notes'));
    expect(w.tree.getState().clipboard?.mode).toBe('copy');
    w.tree.copy(w.node('a.md'), 'cut');
    await w.tree.paste(w.node('notes'));
    expect(w.tree.getState().clipboard).toBeNull();
    expect(findTab(w.controller.getState(), `${ROOT}/notes/a.md`)?.draftContent).toBe('A');
  });

  it.each([
    [1, '1 markdown file loaded.'],
    [2, '2 markdown files loaded.'],
  ])('adding folders with %s file(s) says "%s"', async (count, description) => {
    const files = Object.fromEntries(Array.from({ length: count }, (_, index) => [`f${index}.md`, '']));
    const w = await workbench(files);
    await w.tree.addFolders();
    expect(w.toasts).toEqual([{ type: 'success', title: 'Workspace Updated', description }]);
  });
});
