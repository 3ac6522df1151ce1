import { describe, expect, it } from 'vitest';
import type { WorkspaceTreeNode } from '../bridge/types';
import { nestRows, visibleRows, type NestedRow } from './tree';

const file = (path: string): WorkspaceTreeNode => ({
  id: path,
  name: path.split('/').pop()!,
  type: 'file',
  source: 'filesystem',
  path,
  relativePath: path,
  workspaceFolderId: 'w',
  children: [],
});
const folder = (path: string, children: WorkspaceTreeNode[]): WorkspaceTreeNode => ({ ...file(path), type: 'folder', children });

// root/{a/{a1.md, a2.md, deep/{d.md}}, b.md}, other/{o.md}
const tree = [
  folder('root', [
    folder('root/a', [file('root/a/a1.md'), file('root/a/a2.md'), folder('root/a/deep', [file('root/a/deep/d.md')])]),
    file('root/b.md'),
  ]),
  folder('other', [file('other/o.md')]),
];
const open = { root: true, 'root/a': true, 'root/a/deep': true, other: true };

// The nesting as text: "name[children]".
const shape = (rows: NestedRow[]): string =>
  rows.map(({ row, children }) => row.node.name + (children.length ? `[${shape(children)}]` : '')).join(' ');

describe('tree rows', () => {
  it('lists open folders depth first, each row knowing its folder row', () => {
    const rows = visibleRows(tree, { ...open, 'root/a/deep': false });
    expect(rows.map(({ node, depth, parent }) => [node.name, depth, parent])).toEqual([
      ['root', 0, -1],
      ['a', 1, 0],
      ['a1.md', 2, 1],
      ['a2.md', 2, 1],
      ['deep', 2, 1],
      ['b.md', 1, 0],
      ['other', 0, -1],
      ['o.md', 1, 6],
    ]);
  });

  it.each([
    ['the whole tree', 0, 99, 'root[a[a1.md a2.md deep[d.md]] b.md] other[o.md]'],
    ['a window inside a folder keeps the folders around it', 3, 4, 'root[a[a2.md deep]]'],
    ['a window across two roots', 5, 7, 'root[a[deep[d.md]] b.md] other'],
    ['a window starting deep', 6, 6, 'root[b.md]'],
  ])('%s', (_, first, last, nested) => {
    expect(shape(nestRows(visibleRows(tree, open), first, last))).toBe(nested);
  });
});
