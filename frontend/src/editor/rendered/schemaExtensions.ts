// The dialect's nodes and marks as editor extensions. The editor's schema is built from the
// very specs the dialect reads and writes, so a document read by the dialect is one the
// editor can hold, and its HTML forms (copy, paste, rendering) are the dialect's own.
import { Extension, Mark, Node, type Attributes } from '@tiptap/core';
import type { MarkSpec, NodeSpec } from '@tiptap/pm/model';
import { markSpecs, nodeSpecs } from '../markdown';

const NODE_FIELDS = [
  'content',
  'marks',
  'group',
  'inline',
  'atom',
  'selectable',
  'draggable',
  'code',
  'whitespace',
  'defining',
  'isolating',
] as const;
const MARK_FIELDS = ['inclusive', 'excludes', 'group', 'spanning', 'code'] as const;

/** A node or mark definition's attributes with their defaults; its own parse rules and toDOM read and write them. */
function attributesOf(spec: NodeSpec | MarkSpec): Attributes {
  return Object.fromEntries(
    Object.entries(spec.attrs ?? {}).map(([name, attribute]) => [
      name,
      { default: attribute.default, rendered: false, keepOnSplit: false, parseHTML: () => null },
    ]),
  );
}

function pick<T extends object>(spec: T, fields: readonly string[]): Record<string, unknown> {
  return Object.fromEntries(fields.filter((field) => field in spec).map((field) => [field, (spec as Record<string, unknown>)[field]]));
}

function nodeExtension(name: string, spec: NodeSpec) {
  return Node.create({
    name,
    topNode: name === 'doc',
    ...pick(spec, NODE_FIELDS),
    addAttributes: () => attributesOf(spec),
    ...(spec.parseDOM ? { parseHTML: () => spec.parseDOM! } : {}),
    ...(spec.toDOM ? { renderHTML: ({ node }) => spec.toDOM!(node) } : {}),
  });
}

function markExtension(name: string, spec: MarkSpec) {
  return Mark.create({
    name,
    ...pick(spec, MARK_FIELDS),
    addAttributes: () => attributesOf(spec),
    ...(spec.parseDOM ? { parseHTML: () => spec.parseDOM! } : {}),
    ...(spec.toDOM ? { renderHTML: ({ mark }) => spec.toDOM!(mark, true) } : {}),
  });
}

// Table roles are read by the table editing plugin from the node specs.
const tableRoles = Extension.create({
  name: 'dialectTableRoles',
  extendNodeSchema(extension) {
    const role = nodeSpecs[extension.name]?.tableRole as string | undefined;
    return role ? { tableRole: role } : {};
  },
});

/** Every node and mark of the dialect, in the dialect's order (which is the order marks nest in). */
export function dialectExtensions() {
  return [
    tableRoles,
    ...Object.entries(nodeSpecs).map(([name, spec]) => nodeExtension(name, spec)),
    ...Object.entries(markSpecs).map(([name, spec]) => markExtension(name, spec)),
  ];
}
