import { describe, expect, it } from 'vitest';
import type { ChannelEventHandler, NativeChannel } from './channel';
import { absentChannel, injectedChannel, NATIVE_UNAVAILABLE } from './channel';
import { createBridge, makeAgentRequestId } from './bridge';
import { detectPlatform } from './platform';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** A stand-in for the shell's channel: records calls and answers from a table. */
function fakeChannel(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const callbacks = new Map<number, ChannelEventHandler>();
  const registered: number[] = [];
  const unregistered: number[] = [];
  let nextEventId = 100;
  const pendingListens: Array<() => void> = [];
  let holdListens = false;
  const channel: NativeChannel = {
    invoke(command, args) {
      calls.push({ command, args });
      if (command === 'plugin:event|listen') {
        const eventId = nextEventId++;
        if (!holdListens) return Promise.resolve(eventId);
        return new Promise((resolve) => pendingListens.push(() => resolve(eventId)));
      }
      const answer = answers[command];
      return answer ? Promise.resolve(answer(args)) : Promise.resolve(null);
    },
    registerCallback(handler) {
      const id = callbacks.size + 1;
      callbacks.set(id, handler);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    registerListener(_event, eventId) {
      registered.push(eventId);
    },
    unregisterListener(_event, eventId) {
      unregistered.push(eventId);
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const call of calls) {
      if (call.command === 'plugin:event|listen' && call.args.event === event) {
        callbacks.get(call.args.handler as number)?.({ event, id: 0, payload });
      }
    }
  };
  return {
    channel,
    calls,
    registered,
    unregistered,
    emit,
    hold: () => (holdListens = true),
    releaseListens: () => pendingListens.splice(0).forEach((release) => release()),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('bridge command methods', () => {
  it.each([
    ['a byte view as an array of bytes', new Uint8Array([1, 2, 255]).buffer, [1, 2, 255]],
    ['an array unchanged, for the native side to judge', [256, -1, 1.5], [256, -1, 1.5]],
  ])('saveAsset sends %s', async (_name, data, sent) => {
    const fake = fakeChannel();
    await createBridge(fake.channel, 'linux').workspace.saveAsset('/a.md', { fileName: 'p.png', mimeType: 'image/png', data });
    expect(fake.calls).toEqual([
      {
        command: 'workspace_save_asset',
        args: { documentPath: '/a.md', payload: { fileName: 'p.png', mimeType: 'image/png', data: sent } },
      },
    ]);
  });

  it('passes results and error texts through unchanged', async () => {
    const channel: NativeChannel = {
      ...absentChannel,
      invoke: (command) => (command === 'settings_get_theme' ? Promise.resolve('dark') : Promise.reject('missing field `theme`')),
    };
    const b = createBridge(channel, 'linux');
    await expect(b.settings.getTheme()).resolves.toBe('dark');
    await expect(b.settings.setTheme('dark')).rejects.toBe('missing field `theme`');
  });

  it('rejects every call with a plain text when the native side is absent', async () => {
    await expect(createBridge(absentChannel, 'linux').workspace.get()).rejects.toBe(NATIVE_UNAVAILABLE);
  });
});

describe('bridge dialogs', () => {
  it.each([
    ['a cancel as an empty list', null, []],
    ['one path as a list of one', '/home/a', ['/home/a']],
    ['an array unchanged', ['/a', '/b'], ['/a', '/b']],
  ])('addFolder sends %s', async (_name, answer, folderPaths) => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => answer });
    await createBridge(fake.channel, 'linux').workspace.addFolder();
    expect(fake.calls).toEqual([
      { command: 'plugin:dialog|open', args: { options: { title: 'Add Folder to Workspace', directory: true, multiple: true } } },
      { command: 'workspace_add_folders', args: { folderPaths } },
    ]);
  });

  it('importEditorFont with a cancelled dialog resolves to null and invokes nothing else', async () => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => null });
    await expect(createBridge(fake.channel, 'linux').settings.importEditorFont()).resolves.toBeNull();
    expect(fake.calls).toEqual([
      {
        command: 'plugin:dialog|open',
        args: {
          options: {
            title: 'Import Editor Font',
            directory: false,
            multiple: false,
            filters: [{ name: 'Font Files', extensions: ['ttf', 'otf', 'woff', 'woff2'] }],
          },
        },
      },
    ]);
  });

  it('importEditorFont imports the first chosen path', async () => {
    const fake = fakeChannel({ 'plugin:dialog|open': () => ['/f/a.ttf', '/f/b.ttf'], settings_import_editor_font: () => 'typography' });
    await expect(createBridge(fake.channel, 'linux').settings.importEditorFont()).resolves.toBe('typography');
    expect(fake.calls[1]).toEqual({ command: 'settings_import_editor_font', args: { fontPath: '/f/a.ttf' } });
  });

  it.each([
    ['pdf', 'PDF Document', 'pdf'],
    ['docx', 'Word Document', 'docx'],
    ['epub', 'EPUB Book', 'epub'],
    ['html', 'HTML Document', 'html'],
    ['image', 'PNG Image', 'png'],
    ['latex', 'LaTeX Document', 'tex'],
    ['markdown', 'Exported Document', 'txt'],
    ['toString', 'Exported Document', 'txt'],
  ])('selectExportPath for %s offers %s', async (format, name, extension) => {
    const fake = fakeChannel({ 'plugin:dialog|save': () => null });
    await expect(createBridge(fake.channel, 'linux').workspace.selectExportPath(format, '/d/a')).resolves.toBeNull();
    expect(fake.calls).toEqual([
      {
        command: 'plugin:dialog|save',
        args: { options: { title: 'Export Markdown', defaultPath: '/d/a', filters: [{ name, extensions: [extension] }] } },
      },
    ]);
  });
});

describe('bridge subscriptions', () => {
  it('delivers only the payload, and stops listening', async () => {
    const fake = fakeChannel();
    const b = createBridge(fake.channel, 'linux');
    const seen: unknown[] = [];
    const stop = b.windowControls.onMaximizedChange((value) => seen.push(value));
    await settle();
    expect(fake.calls[0]).toEqual({
      command: 'plugin:event|listen',
      args: { event: 'window:maximized-changed', target: { kind: 'Any' }, handler: 1 },
    });
    fake.emit('window:maximized-changed', true);
    expect(seen).toEqual([true]);
    expect(fake.registered).toEqual([100]);
    stop();
    stop();
    await settle();
    expect(fake.unregistered).toEqual([100]);
    expect(fake.calls.filter((call) => call.command === 'plugin:event|unlisten')).toEqual([
      { command: 'plugin:event|unlisten', args: { event: 'window:maximized-changed', eventId: 100 } },
    ]);
  });

  it('a subscription stopped before listen answers is removed once it answers', async () => {
    const fake = fakeChannel();
    fake.hold();
    const stop = createBridge(fake.channel, 'linux').app.onUpdateStatus(() => undefined);
    stop();
    await settle();
    expect(fake.unregistered).toEqual([]);
    fake.releaseListens();
    await settle();
    expect(fake.unregistered).toEqual([100]);
  });

  it('streamMessage passes only its own events and cancels after the start settles', async () => {
    const fake = fakeChannel();
    const b = createBridge(fake.channel, 'linux');
    const seen: unknown[] = [];
    const stop = b.agent.streamMessage({ message: 'hi', model: 'lite', sessionId: 's1' }, (event) => seen.push(event));
    await settle();
    const start = fake.calls.find((call) => call.command === 'agent_start_message_stream')!;
    const requestId = start.args.requestId as string;
    expect(requestId).toMatch(/^agent-[0-9a-z]+-[0-9a-z]{0,6}$/);
    expect(start.args.payload).toEqual({ message: 'hi', model: 'lite', sessionId: 's1' });
    fake.emit('agent:message-event', { requestId: 'agent-other', kind: 'delta' });
    fake.emit('agent:message-event', { requestId, kind: 'delta' });
    expect(seen).toEqual([{ requestId, kind: 'delta' }]);
    stop();
    await settle();
    expect(fake.calls.at(-1)).toEqual({ command: 'agent_cancel_message_stream', args: { requestId } });
  });

  it('a failed listen delivers nothing and its stop function still works', async () => {
    const channel: NativeChannel = { ...absentChannel };
    const stop = createBridge(channel, 'linux').workspace.onChanged(() => undefined);
    await settle();
    expect(() => stop()).not.toThrow();
  });
});

describe('platform and request ids', () => {
  it.each([
    [{ platform: 'Win32', userAgent: 'Mozilla/5.0 (Windows NT 10.0)' }, 'win32'],
    [{ platform: 'MacIntel', userAgent: '' }, 'darwin'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'darwin'],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit' }, 'linux'],
    [{ platform: '', userAgent: 'Something else' }, 'win32'],
    [undefined, 'win32'],
  ])('%j is %s', (nav, platform) => {
    expect(detectPlatform(nav)).toBe(platform);
  });

  it('builds agent ids from base-36 time and random digits', () => {
    expect(makeAgentRequestId(36 ** 3, 0.5)).toBe('agent-1000-i');
  });
});

describe('the injected channel', () => {
  it('adapts the shell IPC object and is absent without it', async () => {
    const seen: string[] = [];
    const ipc = {
      invoke: (command: string) => {
        seen.push(command);
        return Promise.resolve(7);
      },
      transformCallback: () => 3,
      unregisterCallback: () => seen.push('unregisterCallback'),
      registerListener: (event: string, eventId: number, handlerId: number) => seen.push(`register ${event} ${eventId} ${handlerId}`),
      unregisterListener: () => seen.push('unregisterListener'),
    };
    expect(injectedChannel({})).toBeNull();
    const b = createBridge(injectedChannel({ __MENDREL_IPC__: ipc })!, 'linux');
    b.app.onUpdateStatus(() => undefined);
    await settle();
    expect(seen).toEqual(['plugin:event|listen', 'register app:update-status 7 3']);
  });
});
