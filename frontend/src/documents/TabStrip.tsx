import { useEffect, useRef, type DragEvent, type KeyboardEvent } from 'react';
import { FileText, X } from 'lucide-react';
import { useDocuments, useDocumentsState } from './context';
import { dropIntent, groupKey, type DropIntent, type TabGroup } from './groups';
import { findTab } from './state';
import { showsDirtyMark } from './tabs';

/** The editor header's row of tabs: one per group, a split pair drawn as one tab of two items. */
export function TabStrip() {
  const controller = useDocuments();
  const groups = useDocumentsState((state) => state.groups);
  const drag = useDocumentsState((state) => state.drag);
  const dropTarget = useDocumentsState((state) => state.dropTarget);
  const activePath = useDocumentsState((state) => state.activePath);
  const tabCount = useDocumentsState((state) => state.tabs.length);
  const stripRef = useRef<HTMLDivElement>(null);
  const tabElements = useRef(new Map<string, HTMLElement>());

  // A vertical wheel scrolls the strip sideways; the listener must be able to prevent the default.
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0) return;
      event.preventDefault();
      strip.scrollLeft += event.deltaY;
    };
    strip.addEventListener('wheel', onWheel, { passive: false });
    return () => strip.removeEventListener('wheel', onWheel);
  }, []);

  useEffect(() => {
    if (activePath === null) return;
    const frame = requestAnimationFrame(() => {
      tabElements.current.get(activePath)?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, [activePath, tabCount]);

  const registerTab = (path: string) => (element: HTMLElement | null) => {
    if (element) tabElements.current.set(path, element);
    else tabElements.current.delete(path);
  };

  const onStripDragOver = (event: DragEvent) => {
    if (!controller.getState().drag) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    controller.split.setDropTarget(controller.getState().groups.length, 'insert-right');
  };

  const onStripDrop = (event: DragEvent) => {
    if (!controller.getState().drag) return;
    event.preventDefault();
    controller.split.dropOn(controller.getState().groups.length, 'insert-right');
  };

  const endIndicator = drag !== null && dropTarget?.groupIndex === groups.length;
  return (
    <div ref={stripRef} className={`editor-tabs${drag ? ' is-dragging-tab' : ''}`} onDragOver={onStripDragOver} onDrop={onStripDrop}>
      {groups.map((group, index) => (
        <GroupTab
          key={groupKey(group)}
          group={group}
          index={index}
          intent={drag && dropTarget?.groupIndex === index ? dropTarget.intent : null}
          dragged={drag?.groupIndex === index}
          registerTab={registerTab}
        />
      ))}
      {endIndicator && <span className="editor-tab-drop-indicator editor-tab-drop-indicator-end" aria-hidden="true" />}
    </div>
  );
}

interface GroupTabProps {
  group: TabGroup;
  index: number;
  intent: DropIntent | null;
  dragged: boolean;
  registerTab: (path: string) => (element: HTMLElement | null) => void;
}

function GroupTab({ group, index, intent, dragged, registerTab }: GroupTabProps) {
  const controller = useDocuments();
  const isActiveGroup = useDocumentsState((state) => state.activeGroupKey === groupKey(group));
  const split = group.length === 2;

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    const drag = controller.getState().drag;
    if (!drag) return;
    event.preventDefault();
    event.stopPropagation();
    if (drag.groupIndex === index) {
      controller.split.setDropTarget(null);
      return;
    }
    const box = event.currentTarget.getBoundingClientRect();
    const fraction = box.width > 0 ? (event.clientX - box.left) / box.width : 0.5;
    event.dataTransfer.dropEffect = 'move';
    controller.split.setDropTarget(index, dropIntent(fraction, controller.getState().groups[drag.groupIndex] ?? [], group));
  };

  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && event.currentTarget.contains(next)) return;
    if (controller.getState().dropTarget?.groupIndex === index) controller.split.setDropTarget(null);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    const state = controller.getState();
    if (!state.drag) return;
    event.preventDefault();
    event.stopPropagation();
    if (state.drag.groupIndex === index) {
      controller.split.endTabDrag();
      return;
    }
    const target = state.dropTarget;
    let chosen = target?.groupIndex === index ? target.intent : null;
    if (chosen === null) {
      const box = event.currentTarget.getBoundingClientRect();
      const fraction = box.width > 0 ? (event.clientX - box.left) / box.width : 0.5;
      chosen = dropIntent(fraction, state.groups[state.drag.groupIndex] ?? [], group);
    }
    controller.split.dropOn(index, chosen);
  };

  const classes = [
    'editor-tab-wrapper',
    split ? 'editor-split-tab-wrapper' : '',
    dragged ? 'is-dragged' : '',
    intent === 'insert-left' ? 'drag-insert-left' : '',
    intent === 'insert-right' ? 'drag-insert-right' : '',
    intent === 'merge' ? 'drag-merge' : '',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <div className={classes} onDragOver={onDragOver} onDragLeave={onDragLeave} onDrop={onDrop}>
      {split ? (
        <div className={`editor-split-tab-group${isActiveGroup ? ' has-active' : ''}`}>
          <TabItem path={group[0]} group={group} groupIndex={index} side="left" registerTab={registerTab} />
          <span className="editor-split-tab-divider" aria-hidden="true" />
          <TabItem path={group[1]} group={group} groupIndex={index} side="right" registerTab={registerTab} />
        </div>
      ) : (
        <TabItem path={group[0]} group={group} groupIndex={index} side={null} registerTab={registerTab} />
      )}
    </div>
  );
}

interface TabItemProps {
  path: string;
  group: TabGroup;
  groupIndex: number;
  side: 'left' | 'right' | null;
  registerTab: (path: string) => (element: HTMLElement | null) => void;
}

function TabItem({ path, group, groupIndex, side, registerTab }: TabItemProps) {
  const controller = useDocuments();
  const file = useDocumentsState((state) => findTab(state, path)?.file);
  const dirty = useDocumentsState((state) => showsDirtyMark(findTab(state, path)));
  const isActivePath = useDocumentsState((state) => state.activePath === path);
  const isActiveGroup = useDocumentsState((state) => state.activeGroupKey === groupKey(group));
  if (!file) return null;

  const activateWithGroup = (always: boolean) => {
    const state = controller.getState();
    const alreadyActive = isActivePath && isActiveGroup && (side === null || state.splitView);
    if (always || !alreadyActive) controller.activate(path, group);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    activateWithGroup(side !== null);
  };
  const onDragStart = (event: DragEvent) => {
    const tabIndex = controller.getState().tabs.findIndex((tab) => tab.file.path === path);
    event.dataTransfer.effectAllowed = 'move';
    event.dataTransfer.setData('text/plain', String(tabIndex));
    controller.split.startTabDrag(tabIndex, groupIndex);
  };

  const classes = [
    'editor-tab',
    side ? `editor-split-tab-item ${side}` : '',
    (side === null ? isActivePath && isActiveGroup : isActivePath) ? 'active' : '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div
      ref={registerTab(path)}
      className={classes}
      role="button"
      tabIndex={0}
      aria-selected={isActivePath}
      aria-label={file.name}
      title={file.relativePath}
      data-tab-path={path}
      draggable
      onClick={() => activateWithGroup(false)}
      onKeyDown={onKeyDown}
      onDragStart={onDragStart}
      onDragEnd={() => controller.split.endTabDrag()}
    >
      <FileText className="editor-tab-icon" size={14} aria-hidden="true" />
      <span className="editor-tab-name">{file.name}</span>
      <span className={`editor-tab-dirty${dirty ? ' is-dirty' : ''}`} aria-hidden="true" />
      <button
        type="button"
        className="editor-tab-close"
        aria-label={`Close ${file.name}`}
        tabIndex={-1}
        onMouseDown={(event) => event.preventDefault()}
        onClick={(event) => {
          event.stopPropagation();
          void controller.closeTab(path);
        }}
      >
        <X size={12} aria-hidden="true" />
      </button>
    </div>
  );
}
