import { absentChannel, injectedChannel } from './channel';
import { createBridge, type MendrelBridge } from './bridge';

declare global {
  interface Window {
    mendrel: MendrelBridge;
  }
}

/** True when the shell's channel was injected, i.e. the page runs inside the application. */
export function hasNativeSide(): boolean {
  return injectedChannel() !== null;
}

/** Installs window.mendrel unless the page was already given one; call before rendering. */
export function installBridge(): MendrelBridge {
  if (!window.mendrel) window.mendrel = createBridge(injectedChannel() ?? absentChannel);
  return window.mendrel;
}

export function bridge(): MendrelBridge {
  return window.mendrel;
}

export type { MendrelBridge } from './bridge';
export * from './types';
