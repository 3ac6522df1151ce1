// The page-side half of the native command channel. The shell's init script installs
// `window.__MENDREL_IPC__` in the top frame before our scripts run; this module only adapts
// that object so the bridge can be tested with a stand-in.

export type ChannelEventHandler = (event: { event: string; id: number; payload: unknown }) => void;

export interface NativeChannel {
  /** Sends one command with its argument object; resolves to the JSON answer or rejects with the error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a page callback for events and gives its numeric id. */
  registerCallback(handler: ChannelEventHandler): number;
  /** Drops a page callback whose listen command failed. */
  unregisterCallback(callbackId: number): void;
  /** Records, in the page's event registry, the listener "plugin:event|listen" answered with eventId. */
  registerListener(event: string, eventId: number, callbackId: number): void;
  /** Drops the page-side registration of that listener. */
  unregisterListener(event: string, eventId: number): void;
}

interface InjectedIpc {
  invoke(command: string, args?: unknown): Promise<unknown>;
  startDragging?(): Promise<null>;
  transformCallback(handler: ChannelEventHandler, once?: boolean): number;
  unregisterCallback(id: number): void;
  registerListener(event: string, eventId: number, handlerId: number): void;
  unregisterListener(event: string, eventId: number): void;
}

export interface IpcScope {
  __MENDREL_IPC__?: InjectedIpc;
}

declare global {
  interface Window {
    __MENDREL_IPC__?: InjectedIpc;
  }
}

export const NATIVE_UNAVAILABLE = 'The native side is not available.';

/** The shell's injected channel, or null when the page runs outside the application. */
export function injectedChannel(scope: IpcScope = window): NativeChannel | null {
  const ipc = scope.__MENDREL_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return null;
  return {
    invoke: (command, args) => ipc.invoke(command, args),
    registerCallback: (handler) => ipc.transformCallback(handler),
    unregisterCallback: (callbackId) => ipc.unregisterCallback(callbackId),
    registerListener: (event, eventId, callbackId) => ipc.registerListener(event, eventId, callbackId),
    unregisterListener: (event, eventId) => ipc.unregisterListener(event, eventId),
  };
}

/** A channel that rejects every call: the page still renders, and every native action fails plainly. */
export const absentChannel: NativeChannel = {
  invoke: () => Promise.reject(NATIVE_UNAVAILABLE),
  registerCallback: () => 0,
  unregisterCallback: () => undefined,
  registerListener: () => undefined,
  unregisterListener: () => undefined,
};

/** Starts moving the window with the pointer, through the shell's drag support. */
export function startWindowDrag(scope: IpcScope = window): void {
  void scope.__MENDREL_IPC__?.startDragging?.().catch(() => undefined);
}
