// The page-side half of the native command channel. The shell's init script installs
// `window.__MENDREL_INTERNALS__` in every page before our scripts run; everything here
// only adapts that object so the bridge can be tested with a stand-in.

export type ChannelEventHandler = (event: { event: string; id: number; payload: unknown }) => void;

export interface NativeChannel {
  /** Sends one command with its argument object; resolves to the JSON answer or rejects with the error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a page callback for events and gives its numeric id. */
  registerCallback(handler: ChannelEventHandler): number;
  /** Drops the page-side registration of a listener that "plugin:event|listen" answered with eventId. */
  unregisterListener(event: string, eventId: number): void;
}

interface InjectedInternals {
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  transformCallback?: (handler: ChannelEventHandler, once?: boolean) => number;
  registerCallback?: (handler: ChannelEventHandler) => number;
  unregisterListener?: (event: string, eventId: number) => void;
  startDragging?: () => void;
}

declare global {
  interface Window {
    __MENDREL_INTERNALS__?: InjectedInternals;
  }
}

export const NATIVE_UNAVAILABLE = 'Mendrel native bridge is unavailable.';

/** The shell's injected channel, or null when the page runs outside the application. */
export function injectedChannel(scope: { __MENDREL_INTERNALS__?: InjectedInternals } = window): NativeChannel | null {
  const internals = scope.__MENDREL_INTERNALS__;
  if (!internals || typeof internals.invoke !== 'function') return null;
  const invoke = internals.invoke.bind(internals);
  const register = internals.registerCallback ?? internals.transformCallback;
  return {
    invoke,
    registerCallback: (handler) => (register ? register.call(internals, handler) : 0),
    unregisterListener: (event, eventId) => internals.unregisterListener?.call(internals, event, eventId),
  };
}

/** A channel that rejects every call: the page still renders, and every native action fails plainly. */
export const absentChannel: NativeChannel = {
  invoke: () => Promise.reject(NATIVE_UNAVAILABLE),
  registerCallback: () => 0,
  unregisterListener: () => undefined,
};

/** Starts moving the window with the pointer, through the shell's drag support. */
export function startWindowDrag(scope: { __MENDREL_INTERNALS__?: InjectedInternals } = window): void {
  const internals = scope.__MENDREL_INTERNALS__;
  if (typeof internals?.startDragging === 'function') internals.startDragging();
}
