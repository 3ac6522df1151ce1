import { useSyncExternalStore, type KeyboardEvent, type ReactNode } from 'react';
import { CircleCheck, ExternalLink, File, FilePlus, Info, RefreshCw, Trash2 } from 'lucide-react';
import type { VersionController } from './controller';
import type { ManagedChange, VersionStatus } from '../bridge/types';
import './versionPanel.css';
import { IconButton } from '../lib/IconButton';

export interface VersionPanelProps {
  commitMessage: string;
  loading: boolean;
  status: VersionStatus;
  onCommitAndPush(): void;
  onCommitMessageChange(message: string): void;
  onEnsureRepository(): void;
  onOpenAccountSettings(): void;
  onRefresh(): void;
}

function GitHubMark({ size = 15 }: { size?: number }) {
  return (
    <svg className="github-mark" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true" fill="currentColor">
      <path d="M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0016 8c0-4.42-3.58-8-8-8z" />
    </svg>
  );
}

const KIND_BADGES: Record<string, { letter: string; className: string }> = {
  added: { letter: 'A', className: 'status-a' },
  deleted: { letter: 'D', className: 'status-d' },
};

function ChangeRow({ change }: { change: ManagedChange }) {
  const segments = change.relativePath.split('/');
  const name = segments[segments.length - 1];
  const dir = segments.length > 1 ? `${segments.slice(0, -1).join('/')}/` : '';
  const badge = KIND_BADGES[change.kind] ?? { letter: 'M', className: 'status-m' };
  const icon = change.kind === 'added' ? <FilePlus size={14} /> : change.kind === 'deleted' ? <Trash2 size={14} /> : <File size={14} />;
  return (
    <li className="git-item" data-kind={change.kind}>
      <span className="git-item-icon">{icon}</span>
      <span className="git-item-name">{name}</span>
      {dir && <span className="git-item-dir">{dir}</span>}
      <span className={`git-badge ${badge.className}`}>{badge.letter}</span>
    </li>
  );
}

function Group({ title, count, action, children }: { title: string; count: number; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="git-group" aria-label={title}>
      <header className="git-group-header">
        <span className="git-group-title">{title}</span>
        <span className="git-group-count">{count}</span>
        {action}
      </header>
      {children}
    </section>
  );
}

/** The sidebar's version view: the binding's state, the repository, the managed directories and the pending changes. */
export function VersionPanel(props: VersionPanelProps) {
  const { status, loading, commitMessage } = props;
  const github = status.github;

  const notice = (icon: ReactNode, text: string, action: string) => (
    <section className="git-panel" aria-label="Mendrel version management">
      <div className="git-notice">
        {icon}
        <p>{text}</p>
        <button type="button" className="primary-btn" onClick={props.onOpenAccountSettings}>
          <GitHubMark />
          <span>{action}</span>
        </button>
      </div>
    </section>
  );
  if (!github.connected) {
    return notice(<GitHubMark size={28} />, 'Bind a GitHub account before enabling Mendrel version management.', 'Account Settings');
  }
  if (github.requiresRebindForVersionManagement || !github.hasVersionManagementScope) {
    return notice(
      <Info size={28} />,
      'GitHub is connected, but version management needs repo permission. Rebind GitHub in Account.',
      'Rebind GitHub',
    );
  }

  const repository = status.repository;
  const busyIcon = <RefreshCw size={15} className="spin" />;
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (repository && !loading) props.onCommitAndPush();
    }
  };

  return (
    <section className="git-panel" aria-label="Mendrel version management">
      <div className="git-commit-box">
        <textarea
          value={commitMessage}
          disabled={!repository || loading}
          placeholder={repository ? 'Message (Cmd+Enter to commit)' : 'Create the private GitHub repository first'}
          onChange={(event) => props.onCommitMessageChange(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {repository ? (
          <button type="button" className="primary-btn" disabled={loading} onClick={props.onCommitAndPush}>
            {loading ? busyIcon : <CircleCheck size={15} />}
            <span>Commit &amp; Push</span>
          </button>
        ) : (
          <button type="button" className="primary-btn" disabled={loading} onClick={props.onEnsureRepository}>
            {loading ? busyIcon : <GitHubMark />}
            <span>Create Repository</span>
          </button>
        )}
      </div>

      <Group
        title="Repository"
        count={repository ? 1 : 0}
        action={
          <IconButton
            className="icon-btn"
            label="Refresh"
            icon={<RefreshCw size={14} className={loading ? 'spin' : undefined} />}
            onClick={props.onRefresh}
          />
        }
      >
        {repository ? (
          <div className="git-item git-repository">
            <span className="git-item-name">{`${repository.owner}/${repository.name}`}</span>
            <span className="git-item-dir">private</span>
            <a href={repository.htmlUrl} target="_blank" rel="noreferrer" title="Open on GitHub">
              <ExternalLink size={13} />
            </a>
            <span className="git-badge status-a">R</span>
          </div>
        ) : (
          <p className="git-empty">Create mendrel-version-manager before committing Mendrel markdown versions.</p>
        )}
      </Group>

      <Group title="Managed Directories" count={status.workspaceConfigs.length}>
        {status.workspaceConfigs.length > 0 ? (
          <ul className="git-list">
            {status.workspaceConfigs.map((config) => (
              <li key={config.workspaceFolderId} className="git-item">
                <span className="git-item-name">{config.displayName}</span>
                <span className="git-item-dir">{`workspaces/${config.shadowPrefix}`}</span>
                <span className="git-badge">{config.managedFileCount}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="git-empty">Save a local markdown file to create its managed directory prefix.</p>
        )}
      </Group>

      <Group title="Changes" count={status.pendingChangeCount}>
        {status.changes.length > 0 ? (
          <ul className="git-list">
            {status.changes.map((change) => (
              <ChangeRow key={change.shadowPath} change={change} />
            ))}
          </ul>
        ) : (
          <p className="git-empty">No Mendrel-managed markdown changes yet.</p>
        )}
      </Group>
    </section>
  );
}

/** The panel wired to the App's version controller. */
export function VersionView({ controller }: { controller: VersionController }) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  return (
    <VersionPanel
      commitMessage={state.commitMessage}
      loading={state.busy}
      status={state.versionStatus}
      onCommitAndPush={() => void controller.commitAndPushVersions()}
      onCommitMessageChange={controller.setCommitMessage}
      onEnsureRepository={() => void controller.ensureVersionRepository()}
      onOpenAccountSettings={controller.openAccountSettings}
      onRefresh={() => void controller.refreshVersionStatus()}
    />
  );
}
