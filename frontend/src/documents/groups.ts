// Tab groups: one document, or two shown side by side as a split pair.

export type TabGroup = readonly string[];

export type DropIntent = 'insert-left' | 'insert-right' | 'merge';

export function normaliseGroup(paths: readonly string[]): string[] {
  return [...new Set(paths)].slice(0, 2);
}

/** The same key for [a, b] and [b, a]. */
export function groupKey(paths: readonly string[]): string {
  return JSON.stringify([...new Set(paths)].sort());
}

/** The key of the same group with `oldPath` replaced by `newPath`. */
export function renameInGroupKey(key: string, oldPath: string, newPath: string): string {
  const paths: string[] = JSON.parse(key);
  return groupKey(paths.map((path) => (path === oldPath ? newPath : path)));
}

/** Groups reduced to open paths, normalised, without empty groups or later duplicates. */
export function reconcileGroups(groups: readonly TabGroup[], openPaths: ReadonlySet<string>): TabGroup[] {
  const seen = new Set<string>();
  const next: TabGroup[] = [];
  let changed = false;
  for (const group of groups) {
    const reduced = normaliseGroup(group.filter((path) => openPaths.has(path)));
    const key = groupKey(reduced);
    if (reduced.length === 0 || seen.has(key)) {
      changed = true;
      continue;
    }
    seen.add(key);
    if (reduced.length !== group.length || reduced.some((path, index) => path !== group[index])) changed = true;
    next.push(reduced);
  }
  return changed ? next : (groups as TabGroup[]);
}

export function ensureGroup(groups: readonly TabGroup[], paths: readonly string[]): TabGroup[] {
  const group = normaliseGroup(paths);
  const key = groupKey(group);
  if (group.length === 0 || groups.some((existing) => groupKey(existing) === key)) return groups as TabGroup[];
  return [...groups, group];
}

export function replacePathInGroups(groups: readonly TabGroup[], oldPath: string, newPath: string): TabGroup[] {
  const replaced = groups.map((group) => normaliseGroup(group.map((path) => (path === oldPath ? newPath : path))));
  return reconcileGroups(replaced, new Set(replaced.flat()));
}

/** Moves the group at `from` so that it lands before the group now at `to`. */
export function moveGroup(groups: readonly TabGroup[], from: number, to: number): TabGroup[] {
  if (from === to || from < 0 || from >= groups.length) return groups as TabGroup[];
  const target = Math.max(0, Math.min(to, groups.length));
  const next = [...groups];
  const [moved] = next.splice(from, 1);
  next.splice(from < target ? target - 1 : target, 0, moved);
  return next;
}

/** Only two single tabs of different documents merge into a split pair. */
export function canMerge(dragged: TabGroup, target: TabGroup): boolean {
  return dragged.length === 1 && target.length === 1 && dragged[0] !== target[0];
}

/** The intent of a drop at `fraction` (0..1) of the target group's width. */
export function dropIntent(fraction: number, dragged: TabGroup, target: TabGroup): DropIntent {
  if (fraction < 0.25) return 'insert-left';
  if (fraction > 0.75) return 'insert-right';
  if (canMerge(dragged, target)) return 'merge';
  return fraction < 0.5 ? 'insert-left' : 'insert-right';
}

export interface MergeResult {
  groups: TabGroup[];
  pair: [string, string];
  activatePath: string;
  /** False when a group with the pair's key already existed and was reused. */
  created: boolean;
}

/** Merges the dragged group into the target: the target's document left, the dragged one right. */
export function mergeGroups(
  groups: readonly TabGroup[],
  draggedIndex: number,
  targetIndex: number,
  draggedPath: string | null,
): MergeResult | null {
  const dragged = groups[draggedIndex];
  const target = groups[targetIndex];
  if (draggedIndex === targetIndex || !dragged || !target) return null;
  const pair = normaliseGroup([...target, ...dragged]);
  if (pair.length !== 2) return null;
  const activatePath = draggedPath !== null && pair.includes(draggedPath) ? draggedPath : pair[0];
  const key = groupKey(pair);
  const existing = groups.find((group) => groupKey(group) === key);
  if (existing) {
    return { groups: groups as TabGroup[], pair: [existing[0], existing[1]], activatePath, created: false };
  }
  const next: TabGroup[] = [];
  groups.forEach((group, index) => {
    if (index === targetIndex) next.push(pair);
    else if (index !== draggedIndex && groupKey(group) !== key) next.push(group);
  });
  return { groups: next, pair: [pair[0], pair[1]], activatePath, created: true };
}

/** The tab after the active one, or the one before when it is last. */
export function splitPartner(tabPaths: readonly string[], activePath: string | null): string | null {
  if (activePath === null || tabPaths.length < 2) return null;
  const index = tabPaths.indexOf(activePath);
  if (index < 0) return null;
  return index < tabPaths.length - 1 ? tabPaths[index + 1] : tabPaths[index - 1];
}

export const SPLIT_SHARE_MIN = 22;
export const SPLIT_SHARE_MAX = 78;
export const SPLIT_PANE_MIN_PX = 180;

/** The left pane's share in percent for a pointer at `x` over a grid of `width` starting at `left`. */
export function splitShareAt(x: number, left: number, width: number): number {
  if (width <= 0) return 50;
  const share = ((x - left) / width) * 100;
  return Math.min(SPLIT_SHARE_MAX, Math.max(SPLIT_SHARE_MIN, share));
}
