import { useCallback, useState } from 'react';
import type { MendrelBridge, RemoteConfig, RemoteSyncStatus, RemoteSyncSwitches } from '../bridge';

export interface RemoteForm {
  databasePassword: string;
  organizationSlug: string;
  personalAccessToken: string;
  region: string;
}

export const DEFAULT_REMOTE_REGION = 'us-east-1';
/** Shown for a saved secret; the native side reads it as "keep the saved one". */
export const SECRET_MASK = '********';

export const INITIAL_REMOTE_CONFIG: RemoteConfig = {
  databaseHost: '',
  databasePasswordSaved: false,
  initializedAt: null,
  lastError: '',
  organizationSlug: '',
  patSaved: false,
  projectName: 'mendrel',
  projectRef: '',
  projectUrl: '',
  publishableKeySaved: false,
  region: DEFAULT_REMOTE_REGION,
  secretKeySaved: false,
  status: 'notConfigured',
  statusCode: 0,
  updatedAt: null,
};

export const INITIAL_REMOTE_FORM: RemoteForm = {
  databasePassword: '',
  organizationSlug: '',
  personalAccessToken: '',
  region: DEFAULT_REMOTE_REGION,
};

export const INITIAL_SYNC_SWITCHES: RemoteSyncSwitches = {
  autoSyncEnabled: true,
  conflictPolicy: 1,
  pullOnStartup: true,
  pushOnSave: true,
  syncAssets: true,
  syncDatabaseWorkspaces: true,
  syncDeletes: true,
  syncLocalOpenedMarkdown: true,
  syncProvenance: true,
};

export const INITIAL_SYNC_STATUS: RemoteSyncStatus = {
  conflictCount: 0,
  failedCount: 0,
  lastError: '',
  lastRunAt: null,
  pendingPullCount: 0,
  pendingPushCount: 0,
  running: false,
  syncedCount: 0,
};

/** The form after a configuration arrived: saved secrets masked, slug and region taken when present. */
export function formForRemoteConfig(form: RemoteForm, config: RemoteConfig): RemoteForm {
  return {
    databasePassword: config.databasePasswordSaved ? SECRET_MASK : '',
    personalAccessToken: config.patSaved ? SECRET_MASK : '',
    organizationSlug: config.organizationSlug || form.organizationSlug,
    region: config.region || form.region || DEFAULT_REMOTE_REGION,
  };
}

export interface RemoteState {
  config: RemoteConfig;
  form: RemoteForm;
  switches: RemoteSyncSwitches;
  status: RemoteSyncStatus;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The remote configuration, switches and sync status, read once at start; each
 * answer is applied when it arrives, and a rejected read leaves its piece as it was.
 */
export function useRemoteState(bridge: MendrelBridge) {
  const [state, setState] = useState<RemoteState>({
    config: INITIAL_REMOTE_CONFIG,
    form: INITIAL_REMOTE_FORM,
    switches: INITIAL_SYNC_SWITCHES,
    status: INITIAL_SYNC_STATUS,
  });

  const loadAtStart = useCallback(() => {
    const ignore = () => undefined;
    bridge.settings.getRemoteConfig().then((answer) => {
      if (!isRecord(answer)) return;
      const config = { ...INITIAL_REMOTE_CONFIG, ...answer } as RemoteConfig;
      setState((current) => ({ ...current, config, form: formForRemoteConfig(current.form, config) }));
    }, ignore);
    bridge.settings.getRemoteSyncConfig().then((answer) => {
      if (isRecord(answer))
        setState((current) => ({ ...current, switches: { ...INITIAL_SYNC_SWITCHES, ...answer } as RemoteSyncSwitches }));
    }, ignore);
    bridge.remote.getSyncStatus().then((answer) => {
      if (isRecord(answer)) setState((current) => ({ ...current, status: { ...INITIAL_SYNC_STATUS, ...answer } as RemoteSyncStatus }));
    }, ignore);
  }, [bridge]);

  return { ...state, loadAtStart };
}
