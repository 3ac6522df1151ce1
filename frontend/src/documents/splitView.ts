import type { DocumentsCore } from './core';
import { ensureGroup, mergeGroups, moveGroup, splitPartner, type DropIntent } from './groups';

/** Two documents side by side, and tabs dragged between groups. */
export class SplitView {
  constructor(private readonly core: DocumentsCore) {}

  toggle(): void {
    const { core } = this;
    const { splitView, activePath, tabs, groups } = core.getState();
    if (splitView) {
      this.end();
      return;
    }
    const partner = splitPartner(
      tabs.map((tab) => tab.file.path),
      activePath,
    );
    if (activePath === null || partner === null) return;
    core.commit({ groups: ensureGroup(groups, [activePath, partner]), splitShare: 50 });
    core.activate(activePath, [activePath, partner]);
  }

  end(): void {
    this.core.commit({ splitView: false, splitPair: null, dropTarget: null, splitShare: 50 });
  }

  setShare(share: number): void {
    this.core.commit({ splitShare: share });
  }

  startTabDrag(tabIndex: number, groupIndex: number): void {
    this.core.commit({ drag: { tabIndex, groupIndex }, dropTarget: null });
  }

  setDropTarget(groupIndex: number | null, intent: DropIntent = 'insert-right'): void {
    const current = this.core.getState().dropTarget;
    if (groupIndex === null) {
      if (current !== null) this.core.commit({ dropTarget: null });
      return;
    }
    if (current?.groupIndex === groupIndex && current.intent === intent) return;
    this.core.commit({ dropTarget: { groupIndex, intent } });
  }

  /** Drops the dragged group on the group at `groupIndex`, or after the last group when it is the count. */
  dropOn(groupIndex: number, intent: DropIntent): void {
    const { core } = this;
    const drag = core.getState().drag;
    this.endTabDrag();
    if (!drag) return;
    const { tabs, groups } = core.getState();
    if (intent === 'merge') {
      const draggedPath = tabs[drag.tabIndex]?.file.path ?? null;
      const merged = mergeGroups(groups, drag.groupIndex, groupIndex, draggedPath);
      if (!merged) return;
      if (merged.created) core.commit({ groups: merged.groups, splitView: true, splitPair: merged.pair, splitShare: 50 });
      core.activate(merged.activatePath, merged.pair);
      return;
    }
    const to = intent === 'insert-right' ? groupIndex + 1 : groupIndex;
    core.commit({ groups: moveGroup(groups, drag.groupIndex, to) });
  }

  endTabDrag(): void {
    const { drag, dropTarget } = this.core.getState();
    if (drag !== null || dropTarget !== null) this.core.commit({ drag: null, dropTarget: null });
  }
}
