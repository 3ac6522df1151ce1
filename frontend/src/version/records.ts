import type { GitHubStatus, VersionStatus } from '../bridge/types';

export const initialGitHubStatus: GitHubStatus = {
  account: null,
  configured: false,
  connected: false,
  hasVersionManagementScope: false,
  requiresRebindForVersionManagement: false,
  scopes: [],
};

export const initialVersionStatus: VersionStatus = {
  changes: [],
  github: initialGitHubStatus,
  managedFileCount: 0,
  pendingChangeCount: 0,
  repository: null,
  shadowRepositoryReady: false,
  workspaceConfigs: [],
};
