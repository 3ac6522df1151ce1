import { describe, expect, it } from 'vitest';
import {
  dropIntent,
  ensureGroup,
  groupKey,
  mergeGroups,
  moveGroup,
  reconcileGroups,
  splitPartner,
  splitShareAt,
  type TabGroup,
} from './groups';

describe('tab groups', () => {
  it('keys a pair the same in either order', () => {
    expect(groupKey(['b', 'a'])).toBe(groupKey(['a', 'b']));
    expect(groupKey(['a', 'a'])).toBe(groupKey(['a']));
  });

  it.each<[string, TabGroup[], string[], TabGroup[]]>([
    ['keeps open groups untouched', [['a'], ['b', 'c']], ['a', 'b', 'c'], [['a'], ['b', 'c']]],
    ['reduces a pair with a closed side', [['a', 'b']], ['a'], [['a']]],
    ['drops empty groups', [['a'], ['x']], ['a'], [['a']]],
    ['drops a later duplicate', [['a', 'b'], ['b', 'a'], ['a']], ['a', 'b'], [['a', 'b'], ['a']]],
    ['drops a pair reduced onto an existing single', [['a'], ['a', 'x']], ['a'], [['a']]],
  ])('reconciles: %s', (_, groups, open, expected) => {
    expect(reconcileGroups(groups, new Set(open))).toEqual(expected);
  });

  it('returns the same list when nothing changed', () => {
    const groups: TabGroup[] = [['a'], ['a', 'b']];
    expect(reconcileGroups(groups, new Set(['a', 'b']))).toBe(groups);
    expect(ensureGroup(groups, ['b', 'a'])).toBe(groups);
  });

  it.each<[string, number, number, string[]]>([
    ['to the end', 0, 3, ['b', 'c', 'a']],
    ['past the end, clamped', 0, 9, ['b', 'c', 'a']],
    ['to the front', 2, 0, ['c', 'a', 'b']],
    ['right of its neighbour', 0, 2, ['b', 'a', 'c']],
    ['onto itself', 1, 1, ['a', 'b', 'c']],
  ])('moves a group %s', (_, from, to, expected) => {
    expect(moveGroup([['a'], ['b'], ['c']], from, to).map((group) => group[0])).toEqual(expected);
  });

  it.each<[number, TabGroup, TabGroup, string]>([
    [0.1, ['a'], ['b'], 'insert-left'],
    [0.9, ['a'], ['b'], 'insert-right'],
    [0.5, ['a'], ['b'], 'merge'],
    [0.4, ['a', 'c'], ['b'], 'insert-left'],
    [0.6, ['a', 'c'], ['b'], 'insert-right'],
    [0.5, ['a', 'b'], ['a'], 'insert-right'],
    [0.5, ['a'], ['a', 'b'], 'insert-right'],
  ])('at %s of the target, %j onto %j is %s', (fraction, dragged, target, intent) => {
    expect(dropIntent(fraction, dragged, target)).toBe(intent);
  });

  it('merges a dragged single tab into the target, target on the left', () => {
    const merged = mergeGroups([['a'], ['b'], ['c']], 0, 1, 'a');
    expect(merged).toEqual({ groups: [['b', 'a'], ['c']], pair: ['b', 'a'], activatePath: 'a', created: true });
  });

  it('reuses an existing pair instead of merging again', () => {
    const groups: TabGroup[] = [['a'], ['b'], ['b', 'a']];
    const merged = mergeGroups(groups, 0, 1, 'a');
    expect(merged).toMatchObject({ groups, pair: ['b', 'a'], created: false });
  });

  it.each<[string[], string | null, string | null]>([
    [['a', 'b', 'c'], 'a', 'b'],
    [['a', 'b', 'c'], 'c', 'b'],
    [['a'], 'a', null],
    [['a', 'b'], null, null],
  ])('the split partner in %j of %s is %s', (paths, active, partner) => {
    expect(splitPartner(paths, active)).toBe(partner);
  });

  it.each([
    [0, 22],
    [500, 50],
    [1000, 78],
    [-50, 22],
  ])('a divider at x=%s holds the share at %s', (x, share) => {
    expect(splitShareAt(x, 0, 1000)).toBe(share);
  });
});
