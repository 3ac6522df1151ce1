// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { absentChannel, type NativeChannel } from './bridge/channel';
import { createBridge } from './bridge/bridge';
import { RENDERED_SIZE_LIMIT } from './documents/controller';
import { FakeWorkspace, ROOT } from './documents/fakeBridge.test-support';
import { countWords } from './lib/countWords';

// Every count of words, to see how much text is counted.
vi.mock('./lib/countWords', async (importOriginal) => {
  const real = await importOriginal<typeof import('./lib/countWords')>();
  return { countWords: vi.fn(real.countWords) };
});

// The settings window loads on first use; under a loaded machine that takes more than the
// default second.
const LAZY_LOAD_WAIT = { timeout: 10_000 };

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A native side that accepts every save. */
const answers: Record<string, unknown> = {
  'plugin:event|listen': 1,
  workspace_get: { folders: [], tree: [], totalMarkdownFiles: 0 },
};
const acceptingChannel: NativeChannel = {
  ...absentChannel,
  invoke: (command) => Promise.resolve(command in answers ? answers[command] : null),
};

function mount(channel = acceptingChannel) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(<App bridge={createBridge(channel, 'linux')} />));
  return { container, unmount: () => act(() => root.unmount()) };
}

afterEach(() => {
  document.body.innerHTML = '';
});

// The shell's lazy parts may finish loading after the test that asked for them; let them settle
// here, or React's warning about them is written after the file's environment is gone.
afterAll(async () => {
  await act(async () => {
    await Promise.all([
      import('./agent/AgentPalette'),
      import('./settings/SettingsWindow'),
      import('./documents/EditorArea'),
      import('./editor/rendered/MarkdownEditor'),
    ]);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}, 30_000);

describe('the shell without the native side', () => {
  it('shows the empty workspace with its disabled document actions', () => {
    const { container, unmount } = mount();
    expect(container.querySelector('.titlebar.custom-titlebar .titlebar-brand')?.textContent).toBe('Mendrel');
    expect(container.querySelector('.empty-editor-state h2')?.textContent).toBe('No Markdown Loaded');
    expect([...container.querySelectorAll('.statusbar-item')].map((item) => item.textContent)).toEqual([
      'Saved',
      '0 Words',
      '0 Characters',
      'UTF-8',
    ]);
    for (const label of ['Export markdown', 'Switch to Source Mode', 'Enter Focus Mode', 'Save (Save)']) {
      expect(container.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)?.disabled).toBe(true);
    }
    unmount();
  });

  it('resizes the sidebar by keyboard within its bounds', () => {
    const { container, unmount } = mount();
    const handle = container.querySelector<HTMLElement>('.sidebar-resize-handle')!;
    const press = (key: string) => act(() => handle.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
    press('ArrowRight');
    expect(handle.getAttribute('aria-valuenow')).toBe('316');
    press('Home');
    expect(handle.getAttribute('aria-valuenow')).toBe('148');
    expect(container.querySelector('.sidebar')?.classList.contains('compact')).toBe(true);
    press('End');
    press('ArrowRight');
    expect(handle.getAttribute('aria-valuenow')).toBe('420');
    unmount();
  });

  it('opens settings and switches the labels to Chinese', async () => {
    const { container, unmount } = mount();
    act(() => container.querySelector<HTMLButtonElement>('.sidebar-footer .nav-btn')!.click());
    await vi.waitFor(async () => {
      await act(async () => undefined);
      expect(container.querySelector('.settings-window')).not.toBeNull();
    }, LAZY_LOAD_WAIT);
    const nav = () => [...container.querySelectorAll('.settings-nav-item')].map((item) => item.textContent);
    expect(nav()).toEqual(['Editor', 'Appearance', 'Typography', 'Shortcuts', 'AI Model', 'About Mendrel']);
    act(() => container.querySelectorAll<HTMLButtonElement>('.settings-nav-item')[1].click());
    const language = container.querySelector<HTMLSelectElement>('select[aria-label="Language"]')!;
    await act(async () => {
      language.value = 'zh-CN';
      language.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(nav()).toEqual(['编辑器', '外观', '排版', '快捷键', 'AI 模型', '关于 Mendrel']);
    expect(document.documentElement.getAttribute('lang')).toBe('zh-CN');
    unmount();
  });
});

describe('the status bar of a document open in the source editor', () => {
  it('counts its words once', async () => {
    // Long enough to open in the source editor by itself.
    const line = 'one two three four five six seven eight\n';
    const text = line.repeat(Math.ceil(RENDERED_SIZE_LIMIT / line.length) + 1);
    const workspace = new FakeWorkspace({ 'long.md': text });
    const channel: NativeChannel = {
      ...acceptingChannel,
      invoke: (command, args) => {
        if (command === 'workspace_get') return Promise.resolve(workspace.snapshot());
        if (command === 'workspace_read_markdown') return Promise.resolve(workspace.record((args as { filePath: string }).filePath));
        return acceptingChannel.invoke(command, args);
      },
    };
    const expected = `${countWords(text)} Words`;
    vi.mocked(countWords).mockClear();
    const { container, unmount } = mount(channel);
    const words = () => container.querySelectorAll('.statusbar-item')[1]?.textContent;
    for (let waited = 0; words() !== expected && waited < LAZY_LOAD_WAIT.timeout; waited += 20) {
      await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    }
    expect(container.querySelector(`.mendrel-source-editor[data-file-path="${ROOT}/long.md"]`)).not.toBeNull();
    expect(words()).toBe(expected);
    const counted = vi.mocked(countWords).mock.calls.reduce((sum, [counted]) => sum + counted.length, 0);
    expect(counted).toBeLessThanOrEqual(text.length);
    unmount();
  });
});
