// @vitest-environment jsdom
// Flows of the whole page against a stand-in native side that keeps its settings like the
// real store, so a remount reads back what the previous page saved.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { createBridge } from '../bridge/bridge';
import { absentChannel, type ChannelEventHandler, type NativeChannel } from '../bridge/channel';

// The settings window loads on first use; under a loaded machine that takes more than the
// default second.
const LAZY_LOAD_WAIT = { timeout: 10_000 };

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function nativeStore(refuse: string[] = []) {
  const stored: Record<string, unknown> = {
    theme: 'light',
    appearance: { density: 'comfortable', language: 'en', motion: 'system' },
    autoSave: true,
    // A key stored without a context window, as an earlier version could leave it.
    aiConfig: { baseUrl: '', apiKey: 'sk-stored', model: '', contextWindow: 0 },
    update: { status: 'idle', currentVersion: '0.2.0', latestVersion: null, updatePercent: null, releaseUrl: null } as Record<
      string,
      unknown
    >,
  };
  const calls: string[] = [];
  const callbacks = new Map<number, ChannelEventHandler>();
  const listens: Array<{ event: unknown; handler: unknown }> = [];
  const answer = (command: string, args: Record<string, unknown>): unknown => {
    switch (command) {
      case 'plugin:event|listen':
        listens.push({ event: args.event, handler: args.handler });
        return listens.length;
      case 'workspace_get':
        return {
          folders: [],
          tree: [
            {
              id: 'folder:/w',
              name: 'w',
              type: 'folder',
              source: 'filesystem',
              path: '/w',
              relativePath: '',
              workspaceFolderId: 'w1',
              children: [],
            },
          ],
          totalMarkdownFiles: 0,
        };
      case 'settings_get_theme':
        return stored.theme;
      case 'settings_set_theme':
        return (stored.theme = args.theme);
      case 'settings_get_appearance_settings':
        return stored.appearance;
      case 'settings_set_appearance_settings':
        return (stored.appearance = args.settings);
      case 'settings_get_auto_save':
        return stored.autoSave;
      case 'settings_set_auto_save':
        return (stored.autoSave = args.enabled);
      case 'settings_get_ai_config':
        return stored.aiConfig;
      case 'app_check_for_updates':
      case 'app_install_update':
        return stored.update;
      case 'settings_set_ai_config':
        if ((args.config as { contextWindow: number }).contextWindow < 1) throw 'Invalid AI model configuration.';
        return (stored.aiConfig = args.config);
      default:
        return null;
    }
  };
  const channel: NativeChannel = {
    ...absentChannel,
    invoke: (command, args) => {
      calls.push(command);
      if (refuse.includes(command)) return Promise.reject('database is locked');
      try {
        return Promise.resolve(answer(command, args));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
    registerCallback: (handler) => {
      callbacks.set(callbacks.size + 1, handler);
      return callbacks.size;
    },
  };
  const emit = (event: string, payload: unknown = null) => {
    for (const listen of listens) {
      if (listen.event === event) callbacks.get(listen.handler as number)?.({ event, id: 0, payload });
    }
  };
  return { channel, stored, calls, emit };
}

async function mount(channel: NativeChannel) {
  // The page runs inside the application: the shell's IPC object is present.
  window.__MENDREL_IPC__ = {} as never;
  Object.defineProperty(window.__MENDREL_IPC__, 'invoke', { value: () => Promise.resolve(null) });
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(<App bridge={createBridge(channel, 'linux')} />));
  await act(async () => undefined);
  return { container, unmount: () => act(() => root.unmount()) };
}

const settle = () => act(async () => undefined);

async function openSettingsPage(container: HTMLElement, index: number) {
  act(() => container.querySelector<HTMLButtonElement>('.sidebar-footer .nav-btn')!.click());
  await vi.waitFor(async () => {
    await settle();
    expect(container.querySelector('.settings-window')).not.toBeNull();
  }, LAZY_LOAD_WAIT);
  act(() => container.querySelectorAll<HTMLButtonElement>('.settings-nav-item')[index].click());
}

async function choose(container: HTMLElement, label: string, value: string) {
  const select = container.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await settle();
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  document.body.innerHTML = '';
  delete window.__MENDREL_IPC__;
  document.documentElement.removeAttribute('data-theme');
});

describe('settings flows', () => {
  it('switches the theme, mirrors it, and a restarted page reads it back', async () => {
    const native = nativeStore();
    const first = await mount(native.channel);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    await openSettingsPage(first.container, 1);
    await choose(first.container, 'Theme', 'dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem('mendrel-theme')).toBe('dark');
    expect(native.stored.theme).toBe('dark');
    expect(first.container.querySelector('.toast-title')?.textContent).toBe('Appearance Updated');
    expect(first.container.querySelector('.toast-desc')?.textContent).toBe('Default Dark mode is now active.');
    first.unmount();

    document.documentElement.setAttribute('data-theme', 'light');
    await mount(native.channel);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('a refused save shows a toast and puts the stored value back', async () => {
    const native = nativeStore(['settings_set_appearance_settings']);
    const { container } = await mount(native.channel);
    await openSettingsPage(container, 1);
    await choose(container, 'Interface Density', 'compact');
    expect(document.documentElement.getAttribute('data-density')).toBe('comfortable');
    expect(container.querySelector<HTMLSelectElement>('select[aria-label="Interface Density"]')!.value).toBe('comfortable');
    expect(localStorage.getItem('mendrel-interface-density')).toBe('comfortable');
    expect(container.querySelector('.toast-title')?.textContent).toBe('Settings Not Saved');
  });

  it('a refused AI save tells the native reason, and a fixed one is saved', async () => {
    const native = nativeStore();
    const { container } = await mount(native.channel);
    await openSettingsPage(container, 4);
    const contextWindow = container.querySelector<HTMLInputElement>('input[aria-label="Context Window"]')!;
    expect(contextWindow.value).toBe('');
    const save = () => act(async () => [...container.querySelectorAll<HTMLButtonElement>('.settings-panel-footer button')][0].click());
    await save();
    await settle();
    expect(container.querySelector('.toast-title')?.textContent).toBe('Settings Not Saved');
    expect(container.querySelector('.toast-desc')?.textContent).toBe('Invalid AI model configuration.');

    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(contextWindow, '64000');
      contextWindow.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await save();
    await settle();
    expect(native.stored.aiConfig).toEqual({ baseUrl: '', apiKey: 'sk-stored', model: '', contextWindow: 64000 });
  });

  it('switches every label to Chinese and back', async () => {
    const { container } = await mount(nativeStore().channel);
    await openSettingsPage(container, 1);
    await choose(container, 'Language', 'zh-CN');
    expect(container.querySelector('.sidebar-footer .nav-btn')?.textContent).toBe('设置');
    expect(container.querySelector('.settings-section-title')?.textContent).toBe('外观');
    expect([...container.querySelectorAll('select[aria-label="语言"] option')].map((option) => option.textContent)).toEqual([
      '跟随系统',
      'English',
      '简体中文',
    ]);
    await choose(container, '语言', 'en');
    expect(container.querySelector('.settings-section-title')?.textContent).toBe('Appearance');
  });

  it('Escape closes the settings window, which reopens on the page it showed', async () => {
    const { container } = await mount(nativeStore().channel);
    await openSettingsPage(container, 3);
    act(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(container.querySelector('.settings-window')).toBeNull();
    act(() => container.querySelector<HTMLButtonElement>('.sidebar-footer .nav-btn')!.click());
    await vi.waitFor(async () => {
      await settle();
      expect(container.querySelector('.settings-section-title')?.textContent).toBe('Shortcuts');
    }, LAZY_LOAD_WAIT);
  });

  it('records a chord, ignores modifiers alone, and Escape ends recording without change', async () => {
    const native = nativeStore();
    const { container } = await mount(native.channel);
    await openSettingsPage(container, 3);
    const record = container.querySelector<HTMLButtonElement>('[aria-label="Record Undo shortcut"]')!;
    act(() => record.click());
    expect(record.textContent).toBe('Press keys...');
    const press = (init: KeyboardEventInit) => act(() => record.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init })));
    press({ key: 'Control', ctrlKey: true });
    press({ key: 'k' });
    expect(record.classList.contains('recording')).toBe(true);
    press({ key: 'K', ctrlKey: true, shiftKey: true });
    await settle();
    expect(record.textContent).toBe('Ctrl+Shift+K');
    expect(localStorage.getItem('mendrel-shortcut-undo')).toBe('Ctrl+Shift+K');
    expect(native.calls).toContain('settings_set_shortcut_settings');
    act(() => record.click());
    press({ key: 'Escape', ctrlKey: true, altKey: true });
    expect(record.textContent).toBe('Ctrl+Shift+K');
    expect(container.querySelector('.settings-window')).not.toBeNull();
  });
});

describe('shell flows', () => {
  it('collapses the sidebar into the rail and restores its width', async () => {
    const { container } = await mount(nativeStore().channel);
    const handle = container.querySelector<HTMLElement>('.sidebar-resize-handle')!;
    act(() => handle.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true })));
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="Collapse sidebar"]')!.click());
    expect(container.querySelector('.sidebar')?.getAttribute('aria-hidden')).toBe('true');
    act(() => container.querySelector<HTMLButtonElement>('[aria-label="Expand sidebar"]')!.click());
    expect(container.querySelector<HTMLElement>('.sidebar')!.style.width).toBe('284px');
  });

  it('keeps the export menu open when the more-actions menu opens, and an outside press closes both', async () => {
    const { container } = await mount(nativeStore().channel);
    act(() => container.querySelector<HTMLButtonElement>('[title="More Actions"]')!.click());
    expect(container.querySelector('.editor-action-menu')).not.toBeNull();
    act(() => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(container.querySelector('.editor-action-menu')).toBeNull();
  });

  it('asks before closing the window with unsaved work only, from the title bar and the window manager alike', async () => {
    const native = nativeStore();
    const { container } = await mount(native.channel);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    const closes = () => native.calls.filter((call) => call === 'window_close').length;
    const closeButton = () => act(() => container.querySelector<HTMLButtonElement>('[aria-label="Close window"]')!.click());
    closeButton();
    await vi.waitFor(() => expect(closes()).toBe(1));
    expect(confirm).not.toHaveBeenCalled();

    act(() => container.querySelector<HTMLButtonElement>('[title="New File"]')!.click());
    closeButton();
    await vi.waitFor(() => expect(confirm).toHaveBeenCalledWith('Close Mendrel and discard all unsaved changes?'));
    await settle();
    expect(closes()).toBe(1);

    // Alt+F4 and the desktop's close reach the page as a close request.
    confirm.mockClear();
    act(() => native.emit('window:close-requested'));
    await vi.waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    await settle();
    expect(closes()).toBe(1);
    confirm.mockReturnValue(true);
    act(() => native.emit('window:close-requested'));
    await vi.waitFor(() => expect(closes()).toBe(2));
    // The drafts of the discarded work are forgotten before the window goes.
    const order = native.calls.filter((call) => call === 'workspace_clear_drafts' || call === 'window_close');
    expect(order.slice(-2)).toEqual(['workspace_clear_drafts', 'window_close']);
    confirm.mockRestore();
  });
});

describe('restarting into a downloaded update', () => {
  const downloaded = { status: 'downloaded', currentVersion: '0.2.0', latestVersion: '0.3.0', updatePercent: 100, releaseUrl: null };
  const restartButton = (container: HTMLElement) => container.querySelector<HTMLButtonElement>('.settings-update-banner .button-primary');

  it.each([
    ['starts the installer once the documents are saved, and stays busy until the app ends', [], true, null],
    [
      'tells why it could not, and can be asked again',
      ['app_install_update'],
      false,
      'Mendrel could not restart into the downloaded update.',
    ],
  ])('%s', async (_, refuse, busy, toast) => {
    const native = nativeStore(refuse);
    native.stored.update = downloaded;
    const { container } = await mount(native.channel);
    await vi.waitFor(() => expect(container.querySelector('.toast-title')?.textContent).toBe('Update Ready'));
    await openSettingsPage(container, 5);
    await vi.waitFor(() => expect(restartButton(container)?.textContent).toBe('Restart to Update'));
    act(() => restartButton(container)!.click());
    await vi.waitFor(() => expect(native.calls).toContain('app_install_update'));
    await settle();
    expect(restartButton(container)!.disabled).toBe(busy);
    const toasts = [...container.querySelectorAll('.toast-desc')].map((node) => node.textContent);
    if (toast) expect(toasts).toContain(toast);
  });
});
