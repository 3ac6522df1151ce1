import { useCallback, useRef, useState } from 'react';
import type { AboutInfo, MendrelBridge, OpenSourceComponent, UpdateStatus } from '../bridge';
import type { Translator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';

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

/**
 * Update status, About information and the component list held by the root view.
 * `saveBeforeRestart` stores the open documents before the restart into an update and
 * answers whether all of them are stored.
 */
export function useUpdates(
  bridge: MendrelBridge,
  showToast: (toast: ToastRequest) => number,
  t: Translator,
  saveBeforeRestart: () => Promise<boolean>,
) {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [about, setAbout] = useState<AboutInfo>(INITIAL_ABOUT);
  const [components, setComponents] = useState<OpenSourceComponent[]>([]);
  const [componentsLoading, setComponentsLoading] = useState(false);
  const [licensesOpen, setLicensesOpen] = useState(false);
  const lastReady = useRef('');
  const translator = useRef(t);
  translator.current = t;

  const runUpdateCheck = useCallback(
    async (trigger: 'automatic' | 'manual') => {
      setChecking(true);
      try {
        const answer = await bridge.app.checkForUpdates();
        setStatus(answer);
        const toast = updateCheckToast(answer, trigger, translator.current);
        if (toast) showToast(toast);
      } catch {
        // A rejected check keeps the previous status and says nothing.
      } finally {
        setChecking(false);
      }
    },
    [bridge, showToast],
  );

  const receiveStatus = useCallback(
    (record: UpdateStatus) => {
      setStatus(record);
      setChecking(record.status === 'checking');
      if (record.status === 'downloaded') {
        const announcement = `${record.latestVersion ?? 'unknown'}-${record.status}`;
        if (announcement !== lastReady.current) {
          lastReady.current = announcement;
          showToast({
            type: 'success',
            title: translator.current('toast.update.readyTitle'),
            description: translator.current('toast.update.readyDescription'),
          });
        }
      }
    },
    [showToast],
  );

  const installDownloadedUpdate = useCallback(async () => {
    setInstalling(true);
    try {
      if (!(await saveBeforeRestart())) {
        setInstalling(false);
        return;
      }
      await bridge.app.installUpdate();
    } catch (reason) {
      setInstalling(false);
      showToast({
        type: 'info',
        title: 'Update Install Failed',
        description: errorMessage(reason, 'Mendrel could not restart into the downloaded update.'),
      });
    }
  }, [bridge, saveBeforeRestart, showToast]);

  const loadingComponents = useRef(false);
  const openLicenseList = useCallback(async () => {
    setLicensesOpen(true);
    if (components.length > 0 || loadingComponents.current) return;
    loadingComponents.current = true;
    setComponentsLoading(true);
    try {
      setComponents((await bridge.app.listOpenSourceComponents()) ?? []);
    } catch (reason) {
      showToast({
        type: 'info',
        title: translator.current('toast.licenses.loadFailedTitle'),
        description: errorMessage(reason, translator.current('toast.licenses.loadFailedDescription')),
      });
    } finally {
      loadingComponents.current = false;
      setComponentsLoading(false);
    }
  }, [bridge, components.length, showToast]);

  const loadAbout = useCallback(() => {
    bridge.app.getInfo().then(
      (info) => {
        if (info && Object.keys(info).length > 0) setAbout({ ...INITIAL_ABOUT, ...info });
      },
      () => undefined,
    );
  }, [bridge]);

  return {
    status,
    checking,
    installing,
    about,
    components,
    componentsLoading,
    licensesOpen,
    closeLicenses: () => setLicensesOpen(false),
    runUpdateCheck,
    receiveStatus,
    installDownloadedUpdate,
    openLicenseList,
    loadAbout,
  };
}

export type UpdatesModel = ReturnType<typeof useUpdates>;
