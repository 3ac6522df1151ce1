import { describe, expect, it } from 'vitest';
import { applyStreamEvent, EMPTY_RESPONSE, newMessage, normalizeSession, takeListing, type UiMessage } from './conversation';

const pending = (): UiMessage => newMessage('Question?', 'lite', false, []);
const item = (id: string, status: string, summary: string | null = null) => ({
  id,
  action: 'Read file',
  detail: 'a.md',
  icon: 'file-text',
  openable: true,
  status,
  summary,
});

/** Runs events through the reducer as the palette does, keeping the streamed text. */
function run(events: object[]): { message: UiMessage; ended: boolean; error?: string } {
  let message = pending();
  let text = '';
  let ended = false;
  let error: string | undefined;
  for (const event of events) {
    const outcome = applyStreamEvent(message, event, text);
    if (!outcome) continue;
    message = outcome.message;
    if ((event as { type: string }).type === 'delta') text = message.answer;
    ended = outcome.ended;
    error = outcome.error;
  }
  return { message, ended, error };
}

describe('a request’s events', () => {
  it.each([
    ['complete after no delta and an empty answer', [{ type: 'complete', answer: '' }], EMPTY_RESPONSE, 'complete'],
    [
      'complete keeps the streamed text when its own answer is empty',
      [{ type: 'delta', content: 'Hi' }, { type: 'complete' }],
      'Hi',
      'complete',
    ],
    [
      'complete takes its own answer first',
      [
        { type: 'delta', content: 'Hi' },
        { type: 'complete', answer: 'Final' },
      ],
      'Final',
      'complete',
    ],
    [
      'aborted keeps what was streamed',
      [
        { type: 'delta', content: 'Part' },
        { type: 'aborted', answer: '' },
      ],
      'Part',
      'complete',
    ],
    [
      'error shows the error text',
      [{ type: 'error', error: 'The Agent session does not belong to the active workspace.' }],
      'The Agent session does not belong to the active workspace.',
      'error',
    ],
  ])('%s', (_name, events, answer, status) => {
    const { message, ended } = run(events);
    expect(message).toMatchObject({ answer, status });
    expect(ended).toBe(true);
  });

  it('appends deltas to the last text part, and starts a new one after a step', () => {
    const { message, ended } = run([
      { type: 'delta', content: 'a' },
      { type: 'delta', content: 'b' },
      { type: 'tool_call', toolCall: item('t1', 'running') },
      { type: 'delta', content: 'c' },
    ]);
    expect(ended).toBe(false);
    expect(message.answer).toBe('abc');
    expect(message.responseParts.map((part) => [part.type, part.type === 'text' ? part.content : part.id])).toEqual([
      ['text', 'ab'],
      ['tool', 't1'],
      ['text', 'c'],
    ]);
    expect(message.responseParts[2]!.id).toMatch(/^answer-part-/);
  });

  it('keeps one row per step id, showing its latest item', () => {
    const { message } = run([
      { type: 'thinking', thinking: item('r1', 'running', 'Reasoning in progress') },
      { type: 'thinking', thinking: item('r1', 'success', 'Reasoning complete') },
      { type: 'tool_call', toolCall: item('t1', 'running') },
      { type: 'tool_call', toolCall: item('t1', 'weird') },
      { type: 'tool_calls', toolCalls: [] },
    ]);
    expect(message.responseParts).toHaveLength(2);
    expect(message.responseParts[0]).toMatchObject({ type: 'thinking', item: { summary: 'Reasoning complete', status: 'success' } });
    expect(message.toolCalls).toEqual([{ ...item('t1', 'success') }]);
  });

  it('ignores events of other types', () => {
    expect(applyStreamEvent(pending(), { type: 'tool_calls' }, '')).toBeNull();
  });
});

describe('sessions from the native side', () => {
  it('normalises stored messages', () => {
    const session = normalizeSession({
      id: 's',
      name: 'Session 1',
      messages: [
        {
          id: 'm',
          prompt: 'p',
          answer: 'a',
          model: 'gpt',
          status: 'done',
          webSearch: true,
          attachments: [{ name: 'x.png', mimeType: 'image/png', status: 'odd' }],
          responseParts: [
            { id: '1', type: 'text', content: 'a', extra: 1 },
            { id: '2', type: 'other' },
            { id: '3', type: 'interaction', kind: 'input' },
          ],
          toolCalls: [{ id: 't', status: 'error', openable: 1, summary: 3 }],
        },
      ],
    });
    const [message] = session.messages;
    expect(message).toMatchObject({ model: 'lite', status: 'complete', webSearch: true });
    expect(message!.attachments[0]).toMatchObject({ status: 'ready', id: expect.stringMatching(/^attachment-/) });
    expect(message!.responseParts).toEqual([
      { id: '1', type: 'text', content: 'a' },
      { id: '3', type: 'interaction', kind: 'input' },
    ]);
    expect(message!.toolCalls[0]).toMatchObject({ status: 'error', openable: true, summary: null });
  });

  it('keeps the selection when the listing still holds it, else selects the last, and ignores an empty listing', () => {
    const listed = [
      { id: 'a', name: 'A', messages: [] },
      { id: 'b', name: 'B', messages: [] },
    ];
    expect(takeListing(listed, 'a')?.selectedId).toBe('a');
    expect(takeListing(listed, 'gone')?.selectedId).toBe('b');
    expect(takeListing([], 'a')).toBeNull();
  });
});
