import type { MendrelBridge, RemoteConfig, RemoteSyncStatus, RemoteSyncSwitches } from '../bridge';
import { Store } from '../lib/store';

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

/** The slice of the bridge the remote state reads. */
export interface RemoteBridge {
  settings: Pick<MendrelBridge['settings'], 'getRemoteConfig' | 'getRemoteSyncConfig'>;
  remote: Pick<MendrelBridge['remote'], 'getSyncStatus'>;
}

/**
 * The remote configuration, switches and sync status, read once at start; each answer is
 * applied when it arrives, and a rejected read leaves its piece as it was.
 */
export class RemoteController extends Store<RemoteState> {
  constructor(private readonly bridge: RemoteBridge) {
    super({
      config: INITIAL_REMOTE_CONFIG,
      form: INITIAL_REMOTE_FORM,
      switches: INITIAL_SYNC_SWITCHES,
      status: INITIAL_SYNC_STATUS,
    });
  }

  loadAtStart = (): void => {
    const ignore = () => undefined;
    this.bridge.settings.getRemoteConfig().then((answer) => {
      if (!isRecord(answer)) return;
      const config = { ...INITIAL_REMOTE_CONFIG, ...answer } as RemoteConfig;
      this.update({ config, form: formForRemoteConfig(this.state.form, config) });
    }, ignore);
    this.bridge.settings.getRemoteSyncConfig().then((answer) => {
      if (isRecord(answer)) this.update({ switches: { ...INITIAL_SYNC_SWITCHES, ...answer } as RemoteSyncSwitches });
    }, ignore);
    this.bridge.remote.getSyncStatus().then((answer) => {
      if (isRecord(answer)) this.update({ status: { ...INITIAL_SYNC_STATUS, ...answer } as RemoteSyncStatus });
    }, ignore);
  };
}
