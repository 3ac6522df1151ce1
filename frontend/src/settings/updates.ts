import type { AboutInfo, MendrelBridge, OpenSourceComponent, UpdateStatus } from '../bridge';
import type { Translator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { Store } from '../lib/store';

export const PRODUCT_SITE = 'https://mendrel.app';
export const INITIAL_ABOUT: AboutInfo = { githubUrl: PRODUCT_SITE, license: '', logoDataUrl: '', name: 'Mendrel', version: '0.0.0' };

export function updateStatusText(status: UpdateStatus | null, t: Translator): string {
  if (!status) return t('about.update.default');
  const version = status.latestVersion ?? '';
  switch (status.status) {
    case 'checking':
      return t('about.update.checking');
    case 'available':
      return t('about.update.versionAvailable', { version });
    case 'downloading':
      return t('about.update.downloading', {
        percent: typeof status.updatePercent === 'number' ? ` ${status.updatePercent}%` : '',
      });
    case 'downloaded':
      return t('about.update.downloaded', { version });
    case 'current':
      return t('about.update.versionCurrent', { version: status.currentVersion });
    case 'unavailable':
      return status.errorMessage || t('about.update.unavailable');
    default:
      return t('about.update.default');
  }
}

export function hasUpdateBanner(status: UpdateStatus | null): boolean {
  return status?.status === 'available' || status?.status === 'downloading' || status?.status === 'downloaded';
}

/** The toast a check's answer gives, if any. */
export function updateCheckToast(status: UpdateStatus, trigger: 'automatic' | 'manual', t: Translator): ToastRequest | null {
  if (status.status === 'available' || status.status === 'downloading') {
    return {
      type: 'info',
      title: t('toast.update.downloadStartedTitle'),
      description: t('toast.update.downloadStartedDescription', { version: status.latestVersion ?? 'update' }),
    };
  }
  if (status.status === 'downloaded') {
    return { type: 'success', title: t('toast.update.readyTitle'), description: t('toast.update.readyDescription') };
  }
  if (trigger !== 'manual') return null;
  if (status.status === 'current') {
    return {
      type: 'success',
      title: t('toast.update.currentTitle'),
      description: t('toast.update.currentDescription', { version: status.currentVersion }),
    };
  }
  return {
    type: 'info',
    title: t('toast.update.checkFailedTitle'),
    description: status.errorMessage || t('toast.update.checkFailedDescription'),
  };
}

function errorMessage(reason: unknown, fallback: string): string {
  return reason instanceof Error && reason.message ? reason.message : fallback;
}

export interface UpdatesState {
  status: UpdateStatus | null;
  checking: boolean;
  installing: boolean;
  about: AboutInfo;
  components: OpenSourceComponent[];
  componentsLoading: boolean;
  licensesOpen: boolean;
}

export interface UpdatesEnv {
  app: Pick<MendrelBridge['app'], 'checkForUpdates' | 'installUpdate' | 'listOpenSourceComponents' | 'getInfo'>;
  toast(toast: ToastRequest): void;
  /** The translator of the interface language now. */
  t: Translator;
  /** Stores the open documents before the restart into an update; answers whether all of them are stored. */
  saveBeforeRestart(): Promise<boolean>;
}

/** Update status, About information and the component list of the open-source licences. */
export class UpdatesController extends Store<UpdatesState> {
  private lastReady = '';

  constructor(private readonly env: UpdatesEnv) {
    super({
      status: null,
      checking: false,
      installing: false,
      about: INITIAL_ABOUT,
      components: [],
      componentsLoading: false,
      licensesOpen: false,
    });
  }

  runUpdateCheck = async (trigger: 'automatic' | 'manual'): Promise<void> => {
    this.update({ checking: true });
    try {
      const answer = await this.env.app.checkForUpdates();
      this.update({ status: answer });
      const toast = updateCheckToast(answer, trigger, this.env.t);
      if (toast) this.env.toast(toast);
    } catch {
      // A rejected check keeps the previous status and says nothing.
    } finally {
      this.update({ checking: false });
    }
  };

  /** A status the native side sends; a downloaded update is announced once per version. */
  receiveStatus = (record: UpdateStatus): void => {
    this.update({ status: record, checking: record.status === 'checking' });
    if (record.status !== 'downloaded') return;
    const announcement = `${record.latestVersion ?? 'unknown'}-${record.status}`;
    if (announcement === this.lastReady) return;
    this.lastReady = announcement;
    this.env.toast({
      type: 'success',
      title: this.env.t('toast.update.readyTitle'),
      description: this.env.t('toast.update.readyDescription'),
    });
  };

  installDownloadedUpdate = async (): Promise<void> => {
    this.update({ installing: true });
    try {
      if (!(await this.env.saveBeforeRestart())) {
        this.update({ installing: false });
        return;
      }
      await this.env.app.installUpdate();
    } catch (reason) {
      this.update({ installing: false });
      this.env.toast({
        type: 'info',
        title: 'Update Install Failed',
        description: errorMessage(reason, 'Mendrel could not restart into the downloaded update.'),
      });
    }
  };

  /** Opens the licence list, reading the components the first time. */
  openLicenseList = async (): Promise<void> => {
    this.update({ licensesOpen: true });
    if (this.state.components.length > 0 || this.state.componentsLoading) return;
    this.update({ componentsLoading: true });
    try {
      this.update({ components: (await this.env.app.listOpenSourceComponents()) ?? [] });
    } catch (reason) {
      this.env.toast({
        type: 'info',
        title: this.env.t('toast.licenses.loadFailedTitle'),
        description: errorMessage(reason, this.env.t('toast.licenses.loadFailedDescription')),
      });
    } finally {
      this.update({ componentsLoading: false });
    }
  };

  closeLicenses = (): void => this.update({ licensesOpen: false });

  loadAbout = (): void => {
    this.env.app.getInfo().then(
      (info) => {
        if (info && Object.keys(info).length > 0) this.update({ about: { ...INITIAL_ABOUT, ...info } });
      },
      () => undefined,
    );
  };
}
