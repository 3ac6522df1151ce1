/** The GitHub binding as the native side reports it. */
export interface GitHubAccount {
  avatarUrl: string;
  connectedAt: number;
  id: number;
  login: string;
  name: string | null;
  profileUrl: string;
}

export interface GitHubStatus {
  account: GitHubAccount | null;
  configured: boolean;
  connected: boolean;
  hasVersionManagementScope: boolean;
  requiresRebindForVersionManagement: boolean;
  scopes: string[];
}

export interface VersionRepository {
  htmlUrl: string;
  localPath: string;
  name: string;
  owner: string;
  private: boolean;
  remoteUrl: string;
}

export interface ManagedChange {
  filePath: string;
  kind: 'added' | 'modified' | 'deleted' | string;
  relativePath: string;
  shadowPath: string;
  workspaceFolderId: string;
}

export interface VersionWorkspaceConfig {
  displayName: string;
  managedFileCount: number;
  shadowPrefix: string;
  workspaceFolderId: string;
}

export interface VersionStatus {
  changes: ManagedChange[];
  github: GitHubStatus;
  managedFileCount: number;
  pendingChangeCount: number;
  repository: VersionRepository | null;
  shadowRepositoryReady: boolean;
  workspaceConfigs: VersionWorkspaceConfig[];
}

export interface CommitResult {
  commitOid?: string;
  pushed: boolean;
  status: VersionStatus;
}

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
