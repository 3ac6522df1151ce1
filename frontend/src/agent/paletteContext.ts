import { createStoreContext } from '../lib/storeContext';
import type { PaletteController, PaletteState } from './paletteController';

const palette = createStoreContext<PaletteController, PaletteState>('PaletteController');

export const PaletteProvider = palette.Provider;
export const usePalette = palette.useController;
export const usePaletteState = palette.useSelected;
