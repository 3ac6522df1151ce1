// The palette's conversation: sessions as the native side answers them, and each exchange as
// the streamed events of its request build it up.
import type { AgentStreamEvent } from '../bridge';
import { makeUiId } from './provenanceRanges';

export type AgentModel = 'lite' | 'pro' | 'ultra';
export const AGENT_MODELS: ReadonlyArray<{ id: AgentModel; label: string }> = [
  { id: 'lite', label: 'Lite' },
  { id: 'pro', label: 'Pro' },
  { id: 'ultra', label: 'Ultra' },
];

export interface TimelineItem {
  action: string;
  detail: string;
  icon: string;
  id: string;
  openable: boolean;
  status: 'running' | 'error' | 'success';
  summary: string | null;
}

export interface AttachmentSummary {
  id: string;
  mimeType: string;
  name: string;
  status: 'uploading' | 'parsing' | 'recording' | 'ready';
}

export type ResponsePart =
  | { id: string; type: 'text'; content: string }
  | { id: string; type: 'thinking' | 'tool'; item: TimelineItem }
  | { id: string; type: 'interaction'; [key: string]: unknown };

export interface UiMessage {
  answer: string;
  attachments: AttachmentSummary[];
  id: string;
  model: AgentModel;
  prompt: string;
  responseParts: ResponsePart[];
  status: 'pending' | 'complete' | 'error';
  toolCalls: TimelineItem[];
  webSearch: boolean;
}

export interface UiSession {
  id: string;
  messages: UiMessage[];
  name: string;
}

export const PLACEHOLDER_SESSION: UiSession = { id: 'session-1', messages: [], name: 'Session 1' };
export const EMPTY_RESPONSE = 'Mendrel returned an empty response.';

type Loose = Record<string, unknown>;
const asObject = (value: unknown): Loose => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : {});
const asText = (value: unknown): string => (typeof value === 'string' ? value : '');
const asList = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export function normalizeItem(value: unknown): TimelineItem {
  const item = asObject(value);
  const status = item.status === 'running' || item.status === 'error' ? item.status : 'success';
  return {
    action: asText(item.action),
    detail: asText(item.detail),
    icon: asText(item.icon),
    id: asText(item.id),
    openable: Boolean(item.openable),
    status,
    summary: typeof item.summary === 'string' ? item.summary : null,
  };
}

function normalizeAttachment(value: unknown): AttachmentSummary {
  const attachment = asObject(value);
  const status = attachment.status;
  return {
    id: asText(attachment.id) || makeUiId('attachment'),
    mimeType: asText(attachment.mimeType),
    name: asText(attachment.name),
    status: status === 'uploading' || status === 'parsing' || status === 'recording' ? status : 'ready',
  };
}

function normalizePart(value: unknown): ResponsePart | null {
  const part = asObject(value);
  const id = asText(part.id);
  if (part.type === 'text') return { id, type: 'text', content: asText(part.content) };
  if (part.type === 'thinking' || part.type === 'tool') return { id, type: part.type, item: normalizeItem(part.item) };
  if (part.type === 'interaction') return { ...part, id, type: 'interaction' };
  return null;
}

function normalizeMessage(value: unknown): UiMessage {
  const message = asObject(value);
  const model = message.model === 'pro' || message.model === 'ultra' ? message.model : 'lite';
  const status = message.status === 'error' || message.status === 'pending' ? message.status : 'complete';
  return {
    answer: asText(message.answer),
    attachments: asList(message.attachments).map(normalizeAttachment),
    id: asText(message.id),
    model,
    prompt: asText(message.prompt),
    responseParts: asList(message.responseParts)
      .map(normalizePart)
      .filter((part) => part !== null),
    status,
    toolCalls: asList(message.toolCalls).map(normalizeItem),
    webSearch: message.webSearch === true,
  };
}

export function normalizeSession(value: unknown): UiSession {
  const session = asObject(value);
  return { id: asText(session.id), messages: asList(session.messages).map(normalizeMessage), name: asText(session.name) };
}

export type EventOutcome = { message: UiMessage; ended: boolean; error?: string } | null;

function replaceOrAppend<T>(list: T[], matches: (entry: T) => boolean, entry: T): T[] {
  const index = list.findIndex(matches);
  return index < 0 ? [...list, entry] : list.map((current, at) => (at === index ? entry : current));
}

/**
 * The message after one event of its request; `runningText` is the answer text streamed so far
 * (the caller keeps it). Null for events the palette does not show.
 */
export function applyStreamEvent(message: UiMessage, event: Partial<AgentStreamEvent>, runningText: string): EventOutcome {
  switch (event.type) {
    case 'delta': {
      const content = asText(event.content);
      const parts = [...message.responseParts];
      const last = parts[parts.length - 1];
      if (last?.type === 'text') parts[parts.length - 1] = { ...last, content: last.content + content };
      else parts.push({ id: makeUiId('answer-part'), type: 'text', content });
      return { message: { ...message, answer: runningText + content, status: 'pending', responseParts: parts }, ended: false };
    }
    case 'thinking':
    case 'tool_call': {
      const item = normalizeItem(event.type === 'thinking' ? event.thinking : event.toolCall);
      const type = event.type === 'thinking' ? 'thinking' : 'tool';
      const part: ResponsePart = { id: item.id, type, item };
      const responseParts = replaceOrAppend(
        message.responseParts,
        (entry) => entry.type === type && 'item' in entry && entry.item.id === item.id,
        part,
      );
      const toolCalls = type === 'tool' ? replaceOrAppend(message.toolCalls, (entry) => entry.id === item.id, item) : message.toolCalls;
      return { message: { ...message, responseParts, toolCalls }, ended: false };
    }
    case 'aborted':
      return { message: { ...message, answer: asText(event.answer) || runningText, status: 'complete' }, ended: true };
    case 'complete':
      return { message: { ...message, answer: asText(event.answer) || runningText || EMPTY_RESPONSE, status: 'complete' }, ended: true };
    case 'error': {
      const error = asText(event.error);
      return { message: { ...message, answer: error, status: 'error' }, ended: true, error };
    }
    default:
      return null;
  }
}

/** A new exchange, pending, for a trimmed prompt. */
export function newMessage(prompt: string, model: AgentModel, webSearch: boolean, attachments: AttachmentSummary[]): UiMessage {
  return {
    answer: '',
    attachments: attachments.map((attachment) => ({ ...attachment, status: attachment.status === 'ready' ? 'ready' : 'recording' })),
    id: makeUiId('message'),
    model,
    prompt,
    responseParts: [],
    status: 'pending',
    toolCalls: [],
    webSearch,
  };
}

export function updateMessage(
  sessions: UiSession[],
  sessionId: string,
  messageId: string,
  change: (message: UiMessage) => UiMessage,
): UiSession[] {
  return sessions.map((session) =>
    session.id !== sessionId
      ? session
      : { ...session, messages: session.messages.map((message) => (message.id === messageId ? change(message) : message)) },
  );
}

/** The sessions of a listing; the selected one stays when it is still there, else the last is selected. */
export function takeListing(listed: unknown, selectedId: string): { sessions: UiSession[]; selectedId: string } | null {
  const sessions = asList(listed).map(normalizeSession);
  if (sessions.length === 0) return null;
  return { sessions, selectedId: sessions.some((session) => session.id === selectedId) ? selectedId : sessions[sessions.length - 1]!.id };
}

// Action labels and reasoning summaries the native side sends, and their text keys.
const ACTION_KEYS: Record<string, string> = {
  'Edit file': 'agent.tool.action.editFile',
  'Fetch web page': 'agent.tool.action.fetchWebPage',
  'Find files': 'agent.tool.action.findFiles',
  'Inspect workspace tree': 'agent.tool.action.inspectWorkspaceTree',
  'Read file': 'agent.tool.action.readFile',
  'Run code': 'agent.tool.action.runCode',
  'Run command': 'agent.tool.action.runCommand',
  'Run PowerShell': 'agent.tool.action.runPowerShell',
  'Search content': 'agent.tool.action.searchContent',
  'Search web': 'agent.tool.action.searchWeb',
  Thinking: 'agent.tool.action.thinking',
  'Write file': 'agent.tool.action.writeFile',
};
const SUMMARY_KEYS: Record<string, string> = {
  'Reasoning complete': 'agent.tool.summary.reasoningComplete',
  'Reasoning in progress': 'agent.tool.summary.reasoningInProgress',
};

export const actionKey = (action: string): string | undefined => (Object.hasOwn(ACTION_KEYS, action) ? ACTION_KEYS[action] : undefined);
export const summaryKey = (summary: string): string | undefined =>
  Object.hasOwn(SUMMARY_KEYS, summary) ? SUMMARY_KEYS[summary] : undefined;
