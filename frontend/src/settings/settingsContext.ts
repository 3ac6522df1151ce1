import { createStoreContext } from '../lib/storeContext';
import type { SettingsController, SettingsState } from './controller';

const settings = createStoreContext<SettingsController, SettingsState>('SettingsController');

export const SettingsProvider = settings.Provider;
export const useSettings = settings.useController;
export const useSettingsState = settings.useSelected;
