import type { GitHubStatus, MendrelBridge, VersionStatus } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import { initialGitHubStatus, initialVersionStatus } from './records';
import { Store } from '../lib/store';

export interface VersionState {
  versionStatus: VersionStatus;
  githubStatus: GitHubStatus;
  busy: boolean;
  commitMessage: string;
}

/** The slice of the bridge the version history uses. */
export interface VersionBridge {
  github: Pick<MendrelBridge['github'], 'getStatus'>;
  versionManager: Pick<MendrelBridge['versionManager'], 'getStatus' | 'ensureRepository' | 'commitAndPush'>;
}

export interface VersionEnv {
  bridge: VersionBridge | null;
  toast(toast: ToastRequest): void;
  openSettings(): void;
}

function errorText(reason: unknown, fallback: string): string {
  if (typeof reason === 'string' && reason) return reason;
  if (reason instanceof Error && reason.message) return reason.message;
  return fallback;
}

/**
 * Keeps the version status and the GitHub binding status, refreshed at start, when the settings
 * open and after saves, and runs the panel's two actions one at a time.
 */
export class VersionController extends Store<VersionState> {
  constructor(private readonly env: VersionEnv) {
    super({
      versionStatus: initialVersionStatus,
      githubStatus: initialGitHubStatus,
      busy: false,
      commitMessage: '',
    });
  }

  /** A version status answer replaces the whole status; its `github` member is the GitHub status. */
  receiveVersionStatus = (versionStatus: VersionStatus): void => {
    this.update({ versionStatus, githubStatus: versionStatus.github });
  };

  receiveGitHubStatus = (githubStatus: GitHubStatus): void => {
    this.update({ githubStatus, versionStatus: { ...this.state.versionStatus, github: githubStatus } });
  };

  /** A rejection keeps what is shown. */
  refreshVersionStatus = async (): Promise<void> => {
    const bridge = this.env.bridge;
    if (!bridge?.versionManager) return;
    try {
      this.receiveVersionStatus(await bridge.versionManager.getStatus());
    } catch (error) {
      console.info('[Mendrel Version Status]', error);
    }
  };

  refreshGitHubStatus = async (): Promise<void> => {
    const bridge = this.env.bridge;
    if (!bridge?.github) return;
    try {
      this.receiveGitHubStatus(await bridge.github.getStatus());
    } catch (error) {
      console.info('[Mendrel GitHub Status]', error);
    }
  };

  setCommitMessage = (commitMessage: string): void => this.update({ commitMessage });

  openAccountSettings = (): void => {
    this.env.openSettings();
    void this.refreshVersionStatus();
  };

  ensureVersionRepository = async (): Promise<void> => {
    const bridge = this.env.bridge;
    if (!bridge || this.state.busy) return;
    this.update({ busy: true });
    try {
      const status = await bridge.versionManager.ensureRepository();
      this.receiveVersionStatus(status);
      const owner = status.repository?.owner ?? 'GitHub';
      this.env.toast({ type: 'success', title: 'Version Repository Ready', description: `${owner}/mendrel-version-manager is ready.` });
    } catch (reason) {
      this.env.toast({
        type: 'info',
        title: 'Version Repository Not Ready',
        description: errorText(reason, 'Unable to prepare the GitHub repository.'),
      });
    } finally {
      this.update({ busy: false });
    }
  };

  commitAndPushVersions = async (): Promise<void> => {
    const bridge = this.env.bridge;
    if (!bridge || this.state.busy) return;
    this.update({ busy: true });
    try {
      const result = await bridge.versionManager.commitAndPush(this.state.commitMessage);
      this.receiveVersionStatus(result.status);
      if (result.pushed) {
        this.update({ commitMessage: '' });
        const sha = (result.commitOid ?? '').slice(0, 8);
        this.env.toast({ type: 'success', title: 'Version Pushed', description: `Commit ${sha} has been pushed.` });
      } else {
        this.env.toast({
          type: 'info',
          title: 'No Version Changes',
          description: 'There are no Mendrel-managed markdown changes to commit.',
        });
      }
    } catch (reason) {
      this.env.toast({
        type: 'info',
        title: 'Version Push Failed',
        description: errorText(reason, 'Unable to commit and push version changes.'),
      });
    } finally {
      this.update({ busy: false });
    }
  };
}
