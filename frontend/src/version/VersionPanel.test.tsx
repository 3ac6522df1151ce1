// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Sidebar } from '../shell/Sidebar';
import { createUiTranslator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { VersionController, type VersionBridge } from './controller';
import type { CommitResult, VersionStatus } from '../bridge/types';
import { initialGitHubStatus, initialVersionStatus } from './records';
import { VersionView } from './VersionPanel';

// The switch is off in this version; these tests turn it on.
vi.mock('../shell/layout', async (original) => ({ ...(await original<typeof import('../shell/layout')>()), showVersionPanel: true }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const BOUND = { ...initialGitHubStatus, connected: true, hasVersionManagementScope: true, scopes: ['repo'] };
const REPOSITORY = {
  htmlUrl: 'https://github.com/octocat/mendrel-version-manager',
  localPath: '/data/version-manager/repo',
  name: 'mendrel-version-manager',
  owner: 'octocat',
  private: true,
  remoteUrl: 'https://github.com/octocat/mendrel-version-manager.git',
};
const change = (kind: string, relativePath: string) => ({
  filePath: `/notes/${relativePath}`,
  kind,
  relativePath,
  shadowPath: `workspaces/Notes-1/files/${relativePath}`,
  workspaceFolderId: 'f1',
});
const READY: VersionStatus = {
  ...initialVersionStatus,
  github: BOUND,
  repository: REPOSITORY,
  pendingChangeCount: 3,
  changes: [change('added', 'intro.md'), change('modified', 'deep/er/plan.md'), change('deleted', 'old.md')],
  workspaceConfigs: [{ displayName: 'Notes', managedFileCount: 2, shadowPrefix: 'Notes-1', workspaceFolderId: 'f1' }],
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(status: VersionStatus) {
  const bridge = {
    github: { getStatus: vi.fn(async () => status.github) },
    versionManager: {
      getStatus: vi.fn(async () => status),
      ensureRepository: vi.fn(async (): Promise<VersionStatus> => ({ ...status, repository: REPOSITORY })),
      commitAndPush: vi.fn(async (_message: string): Promise<CommitResult> => ({
        commitOid: '0123456789abcdef0123456789abcdef01234567',
        pushed: true,
        status: READY,
      })),
    },
  } satisfies VersionBridge;
  const toasts: ToastRequest[] = [];
  const openSettings = vi.fn();
  const controller = new VersionController({ bridge, toast: (toast) => toasts.push(toast), openSettings });
  controller.receiveVersionStatus(status);
  return { bridge, toasts, openSettings, controller };
}

let root: Root | null = null;
let host: HTMLDivElement;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host?.remove();
});

async function render(controller: VersionController) {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  const t = createUiTranslator('en');
  const onViewChange = vi.fn();
  const sidebar = (view: 'files' | 'git') => (
    <Sidebar
      t={t}
      width={280}
      collapsed={false}
      resizing={false}
      view={view}
      filesView={<div>files view</div>}
      outlineView={<div>outline view</div>}
      gitView={<VersionView controller={controller} />}
      onViewChange={onViewChange}
      onWidthChange={() => {}}
      onResizingChange={() => {}}
      onCollapse={() => {}}
      onOpenSettings={() => {}}
    />
  );
  act(() => root!.render(sidebar('files')));
  const tab = host.querySelector<HTMLButtonElement>('[aria-label="Git version management"]');
  expect(tab).not.toBeNull();
  act(() => tab!.click());
  expect(onViewChange).toHaveBeenCalledWith('git');
  act(() => root!.render(sidebar('git')));
  await act(async () => {});
  return host.querySelector('section.git-panel[aria-label="Mendrel version management"]')!;
}

const button = (label: string) =>
  [...host.querySelectorAll('button')].find((element) => element.textContent === label) as HTMLButtonElement | undefined;

describe('VersionPanel with the switch on', () => {
  it('asks to bind an account while GitHub is not connected', async () => {
    const { controller, openSettings, bridge } = setup(initialVersionStatus);
    const panel = await render(controller);
    expect(panel.textContent).toContain('Bind a GitHub account before enabling Mendrel version management.');
    await act(async () => button('Account Settings')!.click());
    expect(openSettings).toHaveBeenCalledTimes(1);
    expect(bridge.versionManager.getStatus).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the scope is missing', { ...BOUND, hasVersionManagementScope: false, requiresRebindForVersionManagement: true }],
    ['a rebind is required', { ...BOUND, requiresRebindForVersionManagement: true }],
  ])('asks to rebind when %s', async (_name, github) => {
    const { controller, openSettings } = setup({ ...initialVersionStatus, github });
    const panel = await render(controller);
    expect(panel.textContent).toContain('GitHub is connected, but version management needs repo permission. Rebind GitHub in Account.');
    await act(async () => button('Rebind GitHub')!.click());
    expect(openSettings).toHaveBeenCalledTimes(1);
  });

  it('creates the repository first, then shows it', async () => {
    const { controller, bridge, toasts } = setup({ ...initialVersionStatus, github: BOUND });
    const panel = await render(controller);
    const box = panel.querySelector('textarea')!;
    expect(box.disabled).toBe(true);
    expect(box.placeholder).toBe('Create the private GitHub repository first');
    expect(panel.textContent).toContain('Create mendrel-version-manager before committing Mendrel markdown versions.');
    expect(panel.textContent).toContain('Save a local markdown file to create its managed directory prefix.');
    expect(panel.textContent).toContain('No Mendrel-managed markdown changes yet.');
    await act(async () => button('Create Repository')!.click());
    expect(bridge.versionManager.ensureRepository).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual([
      { type: 'success', title: 'Version Repository Ready', description: 'octocat/mendrel-version-manager is ready.' },
    ]);
    expect(panel.textContent).toContain('octocat/mendrel-version-manager');
    expect(panel.querySelector<HTMLAnchorElement>('a[title="Open on GitHub"]')!.href).toBe(REPOSITORY.htmlUrl);
    expect(panel.querySelector('textarea')!.placeholder).toBe('Message (Cmd+Enter to commit)');
  });

  it('lists directories and changes and commits with Ctrl+Enter', async () => {
    const { controller, bridge, toasts } = setup(READY);
    const panel = await render(controller);
    const rows = [...panel.querySelectorAll('li[data-kind]')].map((row) => [
      row.querySelector('.git-item-name')!.textContent,
      row.querySelector('.git-item-dir')?.textContent ?? null,
      row.querySelector('.git-badge')!.className,
      row.querySelector('.git-badge')!.textContent,
    ]);
    expect(rows).toEqual([
      ['intro.md', null, 'git-badge status-a', 'A'],
      ['plan.md', 'deep/er/', 'git-badge status-m', 'M'],
      ['old.md', null, 'git-badge status-d', 'D'],
    ]);
    expect(panel.textContent).toContain('workspaces/Notes-1');

    const box = panel.querySelector('textarea')!;
    act(() => controller.setCommitMessage('  Morning notes '));
    await act(async () => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true })));
    expect(bridge.versionManager.commitAndPush).toHaveBeenCalledWith('  Morning notes ');
    expect(toasts).toEqual([{ type: 'success', title: 'Version Pushed', description: 'Commit 01234567 has been pushed.' }]);
    expect(controller.getState().commitMessage).toBe('');
  });
});

describe('VersionController actions', () => {
  it('runs one action at a time and ignores Ctrl+Enter while busy', async () => {
    const { controller, bridge } = setup(READY);
    const pending = deferred<CommitResult>();
    bridge.versionManager.commitAndPush.mockReturnValueOnce(pending.promise);
    const first = controller.commitAndPushVersions();
    expect(controller.getState().busy).toBe(true);
    await controller.commitAndPushVersions();
    await controller.ensureVersionRepository();
    expect(bridge.versionManager.commitAndPush).toHaveBeenCalledTimes(1);
    expect(bridge.versionManager.ensureRepository).not.toHaveBeenCalled();
    pending.resolve({ pushed: false, status: READY });
    await first;
    expect(controller.getState().busy).toBe(false);
  });

  it.each([
    [
      'nothing to commit keeps the message',
      { pushed: false, status: READY },
      undefined,
      { type: 'info', title: 'No Version Changes', description: 'There are no Mendrel-managed markdown changes to commit.' },
      'typed',
    ],
    [
      'a refusal shows its text',
      undefined,
      'Update is not a fast forward (GitHub status 422)',
      { type: 'info', title: 'Version Push Failed', description: 'Update is not a fast forward (GitHub status 422)' },
      'typed',
    ],
    [
      'a refusal without text shows the fallback',
      undefined,
      '',
      { type: 'info', title: 'Version Push Failed', description: 'Unable to commit and push version changes.' },
      'typed',
    ],
  ])('commit: %s', async (_name, answer, refusal, toast, message) => {
    const { controller, bridge, toasts } = setup(READY);
    if (answer) bridge.versionManager.commitAndPush.mockResolvedValueOnce(answer);
    else bridge.versionManager.commitAndPush.mockRejectedValueOnce(refusal);
    controller.setCommitMessage('typed');
    await controller.commitAndPushVersions();
    expect(toasts).toEqual([toast]);
    expect(controller.getState().commitMessage).toBe(message);
    expect(controller.getState().busy).toBe(false);
  });

  it.each([
    [
      'its text',
      'Rebind GitHub with the repo scope before enabling version management.',
      'Rebind GitHub with the repo scope before enabling version management.',
    ],
    ['the fallback', undefined, 'Unable to prepare the GitHub repository.'],
  ])('a refused repository shows %s', async (_name, refusal, description) => {
    const { controller, bridge, toasts } = setup({ ...initialVersionStatus, github: BOUND });
    bridge.versionManager.ensureRepository.mockRejectedValueOnce(refusal);
    await controller.ensureVersionRepository();
    expect(toasts).toEqual([{ type: 'info', title: 'Version Repository Not Ready', description }]);
    expect(controller.getState().versionStatus.repository).toBeNull();
  });

  it('a GitHub status reply updates both statuses; a rejected refresh keeps them', async () => {
    const { controller, bridge } = setup(READY);
    controller.receiveGitHubStatus(initialGitHubStatus);
    expect(controller.getState().githubStatus).toEqual(initialGitHubStatus);
    expect(controller.getState().versionStatus.github).toEqual(initialGitHubStatus);
    expect(controller.getState().versionStatus.repository).toEqual(REPOSITORY);
    bridge.versionManager.getStatus.mockRejectedValueOnce('database is locked');
    const before = controller.getState();
    await controller.refreshVersionStatus();
    expect(controller.getState()).toBe(before);
  });
});
