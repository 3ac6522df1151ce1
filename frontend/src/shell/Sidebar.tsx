import { useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { FileText, GitBranch, ListTree, PanelLeftClose, PanelLeftOpen, Settings } from 'lucide-react';
import type { Translator } from '../i18n/translate';
import {
  clampSidebarWidth,
  SIDEBAR_COMPACT_BELOW,
  SIDEBAR_DEFAULT_WIDTH,
  SIDEBAR_MAX_WIDTH,
  SIDEBAR_MIN_WIDTH,
  sidebarWidthForKey,
  showVersionPanel,
} from './layout';
import { followHorizontalDrag } from '../lib/horizontalDrag';
import { IconButton } from '../lib/IconButton';

export type SidebarView = 'files' | 'outline' | 'git';

interface SidebarProps {
  t: Translator;
  width: number;
  collapsed: boolean;
  resizing: boolean;
  view: SidebarView;
  filesView: ReactNode;
  outlineView: ReactNode;
  gitView: ReactNode;
  onViewChange: (view: SidebarView) => void;
  onWidthChange: (width: number) => void;
  onResizingChange: (resizing: boolean) => void;
  onCollapse: () => void;
  onOpenSettings: () => void;
}

export function Sidebar(props: SidebarProps) {
  const { t, width, collapsed, resizing, view } = props;
  const compact = width < SIDEBAR_COMPACT_BELOW;
  const shownView = view === 'git' && !showVersionPanel ? 'files' : view;
  // Each view keeps its own scroll position in the one scrolling content box.
  const contentRef = useRef<HTMLDivElement>(null);
  const scrollTops = useRef<Partial<Record<SidebarView, number>>>({});
  useLayoutEffect(() => {
    if (contentRef.current) contentRef.current.scrollTop = scrollTops.current[shownView] ?? 0;
  }, [shownView]);
  const startResize = (event: MouseEvent<HTMLDivElement>) => {
    const startX = event.clientX;
    const started = followHorizontalDrag(
      event,
      (x) => props.onWidthChange(clampSidebarWidth(width + x - startX)),
      () => props.onResizingChange(false),
    );
    if (started) props.onResizingChange(true);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = sidebarWidthForKey(event.key, width);
    if (next === null) return;
    event.preventDefault();
    props.onWidthChange(next);
  };

  const classes = ['sidebar', collapsed && 'collapsed', compact && 'compact', resizing && 'resizing'].filter(Boolean);
  const tabs: Array<{ id: SidebarView; label: string; icon: ReactNode }> = [
    { id: 'files', label: t('app.sidebar.files'), icon: <FileText size={15} /> },
    { id: 'outline', label: t('app.sidebar.outline'), icon: <ListTree size={15} /> },
  ];
  if (showVersionPanel) tabs.push({ id: 'git', label: t('app.sidebar.git'), icon: <GitBranch size={15} /> });

  return (
    <aside className={classes.join(' ')} style={collapsed ? undefined : { width, minWidth: width }} aria-hidden={collapsed || undefined}>
      <div className="sidebar-header">
        {!compact && <div className="sidebar-header-spacer" />}
        <div className="sidebar-header-controls">
          <div className="sidebar-tabs-list" role="tablist">
            {tabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="tab"
                aria-selected={shownView === tab.id}
                aria-label={tab.label}
                title={compact ? tab.label : undefined}
                className={`tab-trigger${shownView === tab.id ? ' active' : ''}`}
                onClick={() => props.onViewChange(tab.id)}
              >
                {tab.icon}
                {!compact && <span>{tab.label}</span>}
              </button>
            ))}
          </div>
          <IconButton
            className="icon-btn sidebar-toggle-btn"
            label={t('app.sidebar.collapse')}
            icon={<PanelLeftClose size={16} />}
            onClick={props.onCollapse}
          />
        </div>
      </div>
      <div
        ref={contentRef}
        className="sidebar-content"
        onScroll={(event) => {
          scrollTops.current[shownView] = event.currentTarget.scrollTop;
        }}
      >
        {shownView === 'outline' ? props.outlineView : shownView === 'git' ? props.gitView : props.filesView}
      </div>
      <div className="sidebar-footer">
        <button type="button" className="nav-btn" onClick={props.onOpenSettings}>
          <Settings size={15} />
          <span>{t('app.settings')}</span>
        </button>
      </div>
      <div
        className="sidebar-resize-handle"
        role="separator"
        tabIndex={0}
        aria-label={t('app.sidebar.resize')}
        aria-orientation="vertical"
        aria-valuemin={SIDEBAR_MIN_WIDTH}
        aria-valuemax={SIDEBAR_MAX_WIDTH}
        aria-valuenow={width}
        onPointerDown={startResize}
        onMouseDown={startResize}
        onKeyDown={onKeyDown}
        onDoubleClick={() => props.onWidthChange(SIDEBAR_DEFAULT_WIDTH)}
      />
    </aside>
  );
}

export function RestoreRail({ t, onExpand, onOpenSettings }: { t: Translator; onExpand: () => void; onOpenSettings: () => void }) {
  return (
    <nav className="sidebar-restore-rail" aria-label={t('app.sidebar.collapsed')}>
      <IconButton className="rail-btn" label="Expand sidebar" icon={<PanelLeftOpen size={17} />} onClick={onExpand} />
      <IconButton className="rail-btn" label={t('app.settings')} icon={<Settings size={17} />} onClick={onOpenSettings} />
    </nav>
  );
}
