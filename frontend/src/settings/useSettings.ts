import { useEffect, useMemo, useSyncExternalStore } from 'react';
import type { MendrelBridge } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import { SettingsController } from './controller';

/** The shell's settings controller and the state it holds, as the settings pages read them. */
export function useSettings(bridge: MendrelBridge, showToast: (toast: ToastRequest) => number) {
  const controller = useMemo(
    () =>
      new SettingsController({
        bridge,
        toast: (toast) => void showToast(toast),
        initialTheme: document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light',
      }),
    [bridge, showToast],
  );
  useEffect(() => controller.dispose, [controller]);
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  return useMemo(
    () => ({
      ...state,
      platform: controller.platform,
      setTheme: controller.setTheme,
      changeAppearance: controller.changeAppearance,
      setAutoSave: controller.setAutoSave,
      setLineNumbers: controller.setLineNumbers,
      changeTypography: controller.changeTypography,
      currentTypography: controller.currentTypography,
      importFont: controller.importFont,
      removeFont: controller.removeFont,
      setShortcut: controller.setShortcut,
      setAiConfig: controller.setAiConfig,
      saveAiConfig: controller.saveAiConfig,
      loadStored: controller.loadStored,
      loadMirrored: controller.loadMirrored,
    }),
    [controller, state],
  );
}

export type SettingsModel = ReturnType<typeof useSettings>;
