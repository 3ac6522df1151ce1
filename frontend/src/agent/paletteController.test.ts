import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentMessageRequest, AgentRuntimeContext, AgentSession, AgentStreamEvent } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import { EMPTY_RESPONSE, type UiMessage } from './conversation';
import {
  CONTROL_SHOWN_MS,
  END_SCROLL_DELAY_MS,
  NOT_AVAILABLE,
  PaletteController,
  selectedSession,
  type AgentBridge,
  type CanvasView,
} from './paletteController';

const FOLDER: AgentRuntimeContext = { workspaceType: 'filesystem', workspaceRootPath: '/notes', currentFilePath: '/notes/a.md' };
const OTHER_FOLDER: AgentRuntimeContext = { workspaceType: 'filesystem', workspaceRootPath: '/other' };

const session = (id: string, messages: unknown[] = []) => ({ id, name: `Session ${id}`, messages }) as unknown as AgentSession;

interface Stream {
  payload: AgentMessageRequest;
  emit(event: Partial<AgentStreamEvent>): void;
  stops: number;
}

/** The agent namespace of the bridge: listings answered by the test, streams driven by it. */
class FakeAgent implements AgentBridge {
  listings: Array<{ context: AgentRuntimeContext; resolve(sessions: AgentSession[]): void; reject(reason: unknown): void }> = [];
  streams: Stream[] = [];
  created: AgentSession[] = [];

  listSessions = (context: AgentRuntimeContext) =>
    new Promise<AgentSession[]>((resolve, reject) => this.listings.push({ context, resolve, reject }));

  createSession = async () => this.created.shift()!;

  streamMessage = (payload: AgentMessageRequest, onEvent: (event: AgentStreamEvent) => void) => {
    const stream: Stream = { payload, emit: (event) => onEvent({ requestId: 'r', type: '', ...event }), stops: 0 };
    this.streams.push(stream);
    return () => {
      stream.stops += 1;
    };
  };
}

function harness(agent: FakeAgent | null = new FakeAgent()) {
  const toasts: ToastRequest[] = [];
  const inserted: Array<[string, string, string | undefined]> = [];
  const canvas = { opened: 0, closed: 0 };
  const controller = new PaletteController({
    agent,
    toast: (toast) => toasts.push(toast),
    canvasOpened: () => (canvas.opened += 1),
    canvasClosed: () => (canvas.closed += 1),
    insertAnswer: (...args) => inserted.push(args),
    copyText: () => Promise.resolve(true),
    nextFrame: (callback) => callback(),
  });
  const state = () => controller.getState();
  const messages = (sessionId = state().selectedId) => state().sessions.find((entry) => entry.id === sessionId)!.messages;
  return { controller, agent: agent!, toasts, inserted, canvas, state, messages };
}

type Harness = ReturnType<typeof harness>;

/** A palette in the folder's scope, listed with the given sessions, the last selected. */
async function listed(...ids: string[]): Promise<Harness> {
  const h = harness();
  h.controller.setContext(FOLDER);
  h.agent.listings[0]!.resolve(ids.map((id) => session(id)));
  await Promise.resolve();
  return h;
}

function sendPrompt(h: Harness, prompt: string): UiMessage {
  h.controller.setPrompt(prompt);
  h.controller.send();
  return h.messages().at(-1)!;
}

const thinking = (status: string) => ({ type: 'thinking', thinking: { id: 't1', action: 'Thinking', status, summary: null } });
const tool = (status: string) => ({ type: 'tool_call', toolCall: { id: 'c1', action: 'Read file', icon: 'file-text', status } });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a request', () => {
  it('sends the trimmed prompt with the context and follows its events in order until it ends', async () => {
    const h = await listed('a');
    h.controller.toggleWebSearch();
    h.controller.chooseModel('pro');
    const sent = sendPrompt(h, '  Improve this  ');
    const stream = h.agent.streams[0]!;
    expect(stream.payload).toEqual({
      attachments: [],
      context: FOLDER,
      message: 'Improve this',
      model: 'pro',
      sessionId: 'a',
      webSearch: true,
    });
    expect(h.state()).toMatchObject({ prompt: '', runningId: sent.id, canvasOpen: true });
    expect(h.canvas.opened).toBe(1);

    stream.emit(thinking('running'));
    stream.emit(tool('running'));
    stream.emit({ type: 'delta', content: 'Hel' });
    expect(h.messages()[0]).toMatchObject({ answer: 'Hel', status: 'pending' });
    stream.emit(thinking('success'));
    stream.emit(tool('success'));
    stream.emit({ type: 'tool_calls' });
    stream.emit({ type: 'delta', content: 'lo' });
    stream.emit({ type: 'complete', answer: '' });

    const [message] = h.messages();
    expect(message!.status).toBe('complete');
    expect(message!.answer).toBe('Hello');
    expect(
      message!.responseParts.map((part) => [
        part.type,
        part.type === 'text' ? part.content : part.type === 'interaction' ? null : part.item.status,
      ]),
    ).toEqual([
      ['thinking', 'success'],
      ['tool', 'success'],
      ['text', 'Hello'],
    ]);
    expect(message!.toolCalls.map((call) => call.status)).toEqual(['success']);
    expect(h.state().runningId).toBeNull();
    expect(stream.stops).toBe(1);

    // The request ended once: what still arrives is not shown.
    stream.emit({ type: 'delta', content: ' again' });
    expect(h.messages()[0]!.answer).toBe('Hello');
    expect(stream.stops).toBe(1);
    expect(h.toasts).toEqual([]);
  });

  it.each([
    ['an empty completion', { type: 'complete', answer: '' }, EMPTY_RESPONSE, 'complete', []],
    ['an abort keeps the streamed text', { type: 'aborted', answer: '' }, 'Half', 'complete', []],
    [
      'an error shows its text and says so',
      { type: 'error', error: 'The model refused.' },
      'The model refused.',
      'error',
      [{ type: 'info', title: 'Agent request failed', description: 'The model refused.' }],
    ],
  ])('ends on %s', async (_name, ending, answer, status, toasts) => {
    const h = await listed('a');
    sendPrompt(h, 'Question');
    if (ending.type === 'aborted') h.agent.streams[0]!.emit({ type: 'delta', content: 'Half' });
    h.agent.streams[0]!.emit(ending);
    expect(h.messages()[0]).toMatchObject({ answer, status });
    expect(h.state().runningId).toBeNull();
    expect(h.toasts).toEqual(toasts);
  });

  it('stops in mid-run: the text shown stays, the message completes and nothing more of it is shown', async () => {
    const h = await listed('a');
    sendPrompt(h, 'Take your time');
    const stream = h.agent.streams[0]!;
    stream.emit({ type: 'delta', content: 'Partial' });

    // Enter while it runs neither stops nor sends; the main button stops.
    h.controller.setPrompt('Next question');
    h.controller.sendByEnter();
    expect(h.agent.streams).toHaveLength(1);
    h.controller.send();

    expect(stream.stops).toBe(1);
    expect(h.state().runningId).toBeNull();
    expect(h.state().prompt).toBe('Next question');
    expect(h.messages()).toHaveLength(1);
    expect(h.messages()[0]).toMatchObject({ answer: 'Partial', status: 'complete' });
    stream.emit({ type: 'delta', content: ' and more' });
    stream.emit({ type: 'aborted', answer: 'Partial and more' });
    expect(h.messages()[0]!.answer).toBe('Partial');

    // The next prompt goes out as a request of its own.
    h.controller.send();
    expect(h.agent.streams).toHaveLength(2);
    expect(h.messages().map((message) => message.prompt)).toEqual(['Take your time', 'Next question']);
  });

  it('keeps to the session that sent it when another is chosen during the run', async () => {
    const h = await listed('a', 'b');
    h.controller.selectSession('a');
    const sent = sendPrompt(h, 'Question in a');
    const stream = h.agent.streams[0]!;
    h.controller.selectSession('b');
    expect(selectedSession(h.state()).id).toBe('b');

    stream.emit({ type: 'delta', content: 'Answer for a' });
    expect(h.messages('a')[0]).toMatchObject({ id: sent.id, answer: 'Answer for a', status: 'pending' });
    expect(h.messages('b')).toEqual([]);
    expect(h.state().runningId).toBe(sent.id);

    // One request at a time: the main button in the other session stops the running one.
    h.controller.setPrompt('Question in b');
    h.controller.send();
    expect(h.agent.streams).toHaveLength(1);
    expect(stream.stops).toBe(1);
    expect(h.messages('a')[0]).toMatchObject({ answer: 'Answer for a', status: 'complete' });
    expect(h.messages('b')).toEqual([]);
  });

  it('without the desktop side answers that the agent is not available', () => {
    const h = harness(null);
    h.controller.setContext(FOLDER);
    sendPrompt(h, 'Hello');
    expect(h.messages()[0]).toMatchObject({ answer: NOT_AVAILABLE, status: 'error' });
    expect(h.state().runningId).toBeNull();
    expect(h.toasts).toEqual([{ type: 'info', title: 'Agent request failed', description: NOT_AVAILABLE }]);
  });
});

describe('editing a sent message', () => {
  it('resends the edited prompt as the same message with its own model, never while a request runs', async () => {
    const h = await listed('a');
    const sent = sendPrompt(h, 'First try');
    h.agent.streams[0]!.emit({ type: 'complete', answer: 'Done.' });
    h.controller.chooseModel('ultra');

    h.controller.startEdit(h.messages()[0]!);
    h.controller.changeEdit('   ');
    h.controller.confirmEdit(h.messages()[0]!);
    expect(h.agent.streams).toHaveLength(1);

    h.controller.changeEdit(' Second try ');
    h.controller.confirmEdit(h.messages()[0]!);
    expect(h.state().editing).toBeNull();
    expect(h.agent.streams[1]!.payload).toMatchObject({ message: 'Second try', model: 'lite', sessionId: 'a' });
    expect(h.messages()).toEqual([
      expect.objectContaining({ id: sent.id, prompt: 'Second try', answer: '', status: 'pending', responseParts: [] }),
    ]);

    h.controller.startEdit(h.messages()[0]!);
    h.controller.changeEdit('Third try');
    h.controller.confirmEdit(h.messages()[0]!);
    expect(h.agent.streams).toHaveLength(2);
    expect(h.state().editing).toEqual({ id: sent.id, prompt: 'Third try' });
    h.controller.cancelEdit();
    expect(h.messages()[0]!.prompt).toBe('Second try');
  });
});

describe('sessions', () => {
  it('lists once per scope, drops a listing that a newer one overtook, and keeps the selection when it is still listed', async () => {
    const h = harness();
    h.controller.setContext(FOLDER);
    h.controller.setContext({ ...FOLDER, selectedText: 'words', currentFilePath: '/notes/b.md' });
    expect(h.agent.listings).toHaveLength(1);
    h.controller.setContext(OTHER_FOLDER);
    expect(h.agent.listings.map((listing) => listing.context)).toEqual([FOLDER, OTHER_FOLDER]);

    h.agent.listings[1]!.resolve([session('x'), session('y')]);
    await Promise.resolve();
    h.agent.listings[0]!.resolve([session('stale')]);
    await Promise.resolve();
    expect(h.state().sessions.map((entry) => entry.id)).toEqual(['x', 'y']);
    expect(h.state().selectedId).toBe('y');

    h.controller.selectSession('x');
    h.controller.setContext(FOLDER);
    h.agent.listings[2]!.resolve([session('x'), session('z')]);
    await Promise.resolve();
    expect(h.state().selectedId).toBe('x');
    h.controller.setContext(OTHER_FOLDER);
    h.agent.listings[3]!.resolve([]);
    await Promise.resolve();
    expect(h.state().sessions.map((entry) => entry.id)).toEqual(['x', 'z']);
  });

  it.each([
    ['listing', 'Agent history unavailable', 'Unable to load local Agent sessions.'],
    ['creating', 'Agent session unavailable', 'Unable to create a local Agent session.'],
  ])('a failure of %s says so', async (step, title, fallback) => {
    const h = harness();
    h.controller.setContext(FOLDER);
    if (step === 'listing') h.agent.listings[0]!.reject('');
    else h.agent.createSession = () => Promise.reject(new Error(''));
    if (step === 'creating') await h.controller.newSession();
    await Promise.resolve();
    expect(h.toasts).toEqual([{ type: 'info', title, description: fallback }]);
    expect(h.state().sessions.map((entry) => entry.id)).toEqual(['session-1']);
  });

  it('a new session is selected and the canvas closes; without the desktop side it is a local one', async () => {
    const h = await listed('a');
    sendPrompt(h, 'Question');
    h.agent.created.push(session('b'));
    await h.controller.newSession();
    expect(h.state()).toMatchObject({ selectedId: 'b', canvasOpen: false });
    expect(h.canvas.closed).toBe(1);
    expect(h.state().sessions.map((entry) => entry.id)).toEqual(['a', 'b']);

    const local = harness(null);
    await local.controller.newSession();
    expect(local.state().sessions.map((entry) => entry.name)).toEqual(['Session 1', 'Session 2']);
    expect(local.state().selectedId).toBe(local.state().sessions[1]!.id);
  });
});

describe('actions on an answer', () => {
  it('a press on Insert inserts once, the click after it not again; a click alone inserts', async () => {
    const h = await listed('a');
    sendPrompt(h, 'Question');
    h.agent.streams[0]!.emit({ type: 'complete', answer: 'The answer.' });
    const message = h.messages()[0]!;
    h.controller.insertPressed(message);
    h.controller.insertClicked(message);
    expect(h.inserted).toEqual([['The answer.', message.id, '/notes/a.md']]);
    h.controller.insertClicked(message);
    expect(h.inserted).toHaveLength(2);
  });

  it('copying marks the button for a while and says so', async () => {
    const h = await listed('a');
    const message = sendPrompt(h, 'Question');
    h.controller.copyPrompt(message);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().copiedKey).toBe(`prompt-${message.id}`);
    expect(h.toasts).toEqual([{ type: 'success', title: 'Copied', description: 'The user message has been copied.' }]);
    await vi.advanceTimersByTimeAsync(1200);
    expect(h.state().copiedKey).toBeNull();
  });
});

describe('the canvas', () => {
  /** A canvas whose scroll position the test sets, one page per message. */
  function fakeCanvas(h: Harness) {
    const canvas = { top: 1000, ends: 0, pages: () => h.messages().length };
    const view: CanvasView = {
      scrollTop: () => canvas.top,
      scrollToEnd: () => (canvas.ends += 1),
      measure: () => ({ atBottom: canvas.top >= 1000, latestInView: canvas.top >= 500, count: canvas.pages() }),
    };
    h.controller.attachCanvas(view);
    return canvas;
  }

  it('a scroll up stops following the answer and shows the control for a while; back at the end it follows again', async () => {
    const h = await listed('a');
    sendPrompt(h, 'First');
    h.agent.streams[0]!.emit({ type: 'complete', answer: 'One.' });
    sendPrompt(h, 'Second');
    const canvas = fakeCanvas(h);
    const stream = h.agent.streams[1]!;
    h.controller.canvasScrolled();

    canvas.top = 900;
    h.controller.canvasScrolled();
    expect(h.state().floating).toEqual({ backToLatest: false, resume: true, control: true });
    vi.advanceTimersByTime(END_SCROLL_DELAY_MS);
    const ends = canvas.ends;
    stream.emit({ type: 'delta', content: 'Two' });
    expect(canvas.ends).toBe(ends);
    vi.advanceTimersByTime(CONTROL_SHOWN_MS);
    expect(h.state().floating.control).toBe(false);

    canvas.top = 100;
    h.controller.canvasScrolled();
    expect(h.state().floating).toMatchObject({ backToLatest: true, resume: false });
    h.controller.backToLatest();
    expect(h.state().floating).toEqual({ backToLatest: false, resume: false, control: false });
    expect(canvas.ends).toBe(ends + 1);
    stream.emit({ type: 'delta', content: '!' });
    expect(canvas.ends).toBe(ends + 2);
  });
});
