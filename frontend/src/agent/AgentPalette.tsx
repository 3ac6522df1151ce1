import './agentPalette.css';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
} from 'react';
import {
  ArrowDown,
  ChevronDown,
  Globe,
  History,
  Mic,
  Paperclip,
  Plus,
  Send,
  Sparkles,
  Square,
  Zap,
  Crown,
  AudioLines,
  Check,
} from 'lucide-react';
import type { AgentRuntimeContext, MendrelBridge } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import {
  AGENT_MODELS,
  applyStreamEvent,
  newMessage,
  normalizeSession,
  PLACEHOLDER_SESSION,
  takeListing,
  updateMessage,
  type AgentModel,
  type UiMessage,
  type UiSession,
} from './conversation';
import { makeUiId } from './provenanceRanges';
import type { PalettePosition } from './placement';
import { type PaletteText } from './Timeline';
import { Exchange } from './Exchange';
import { copyText } from '../editor/rendered/codeBlocks';
import { insertLog } from './insertAnswer';

export type AgentBridge = Pick<MendrelBridge['agent'], 'listSessions' | 'createSession' | 'streamMessage'>;

export interface AgentPaletteProps {
  agent: AgentBridge | null;
  context: AgentRuntimeContext;
  text: PaletteText;
  position: PalettePosition;
  visible: boolean;
  onCanvasOpen(): void;
  onCanvasClose(): void;
  onInsertAnswer(answer: string, messageId: string, targetPath: string | undefined): void;
  onToast(toast: ToastRequest): void;
}

const NOT_AVAILABLE = 'Mendrel Agent is not available in this runtime.';
const COPIED_MS = 1200;
const AT_BOTTOM_PX = 18;
const LATEST_SLACK_PX = 72;
const SCROLL_INTENT_PX = 6;
const CONTROL_SHOWN_MS = 4000;
const SMOOTH_SCROLL_MS = 650;
const INSTANT_SCROLL_MS = 120;
const END_SCROLL_DELAY_MS = 60;
const PROMPT_LINES = 4;
const FALLBACK_LINE_HEIGHT = 25.6;
const MODEL_ICONS = { lite: Zap, pro: Sparkles, ultra: Crown } as const;

const errorText = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message ? reason.message : typeof reason === 'string' && reason ? reason : fallback;

interface Running {
  messageId: string;
  sessionId: string;
  stop: () => void;
}

/** The agent's chat box over the editor, with its conversation canvas below. */
export function AgentPalette(props: AgentPaletteProps) {
  const { agent, context, text, position, visible } = props;
  const propsRef = useRef(props);
  propsRef.current = props;

  const [sessions, setSessions] = useState<UiSession[]>([PLACEHOLDER_SESSION]);
  const [selectedId, setSelectedId] = useState(PLACEHOLDER_SESSION.id);
  const [prompt, setPrompt] = useState('');
  const [model, setModel] = useState<AgentModel>('lite');
  const [webSearch, setWebSearch] = useState(false);
  const [popover, setPopover] = useState<'plus' | 'model' | 'session' | null>(null);
  const [canvasOpen, setCanvasOpen] = useState(false);
  const [runningId, setRunningId] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string; prompt: string } | null>(null);
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const [floating, setFloating] = useState({ backToLatest: false, resume: false, control: false });

  const rootRef = useRef<HTMLDivElement>(null);
  const promptRef = useRef<HTMLTextAreaElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const runningRef = useRef<Running | null>(null);
  const autoScrollRef = useRef(true);
  const ownScrollUntil = useRef(0);
  const lastScrollTop = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const controlTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const loadSequence = useRef(0);
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  const pressInserted = useRef(false);

  const later = useCallback((callback: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      callback();
    }, ms);
    timers.current.add(timer);
  }, []);

  const selected = sessions.find((session) => session.id === selectedId) ?? sessions[sessions.length - 1]!;

  // ---- scrolling ------------------------------------------------------------------------

  const scrollToEnd = useCallback((smooth: boolean) => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    ownScrollUntil.current = Date.now() + (smooth ? SMOOTH_SCROLL_MS : INSTANT_SCROLL_MS);
    canvas.scrollTo({ top: canvas.scrollHeight, behavior: smooth ? 'smooth' : 'auto' });
  }, []);

  const followEnd = useCallback(() => {
    if (autoScrollRef.current) requestAnimationFrame(() => scrollToEnd(false));
  }, [scrollToEnd]);

  const measure = useCallback(() => {
    const canvas = canvasRef.current;
    const pages = canvas?.querySelectorAll<HTMLElement>('.agent-qa-paper');
    const last = pages?.[pages.length - 1];
    if (!canvas || !last) return { atBottom: true, latestInView: true, count: 0 };
    const atBottom = canvas.scrollHeight - canvas.scrollTop - canvas.clientHeight < AT_BOTTOM_PX;
    const latestInView = canvas.scrollTop >= last.offsetTop - LATEST_SLACK_PX;
    return { atBottom, latestInView, count: pages!.length };
  }, []);

  const updateFloating = useCallback(() => {
    const { atBottom, latestInView, count } = measure();
    if (atBottom && latestInView) autoScrollRef.current = true;
    setFloating((current) => ({
      ...current,
      backToLatest: count > 1 && !latestInView,
      resume: runningRef.current !== null && latestInView && !autoScrollRef.current && !atBottom,
    }));
  }, [measure]);

  const onCanvasScroll = () => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const delta = canvas.scrollTop - lastScrollTop.current;
    lastScrollTop.current = canvas.scrollTop;
    const own = Date.now() < ownScrollUntil.current;
    if (delta < -SCROLL_INTENT_PX && !own) {
      autoScrollRef.current = false;
      setFloating((current) => ({ ...current, control: true }));
      if (controlTimer.current) clearTimeout(controlTimer.current);
      controlTimer.current = setTimeout(() => setFloating((current) => ({ ...current, control: false })), CONTROL_SHOWN_MS);
    } else if (delta > SCROLL_INTENT_PX && !own) {
      setFloating((current) => ({ ...current, control: false }));
    }
    updateFloating();
  };

  const openCanvas = useCallback(() => {
    setCanvasOpen(true);
    setFloating((current) => ({ ...current, control: true }));
    propsRef.current.onCanvasOpen();
  }, []);

  const collapseCanvas = () => {
    autoScrollRef.current = false;
    setCanvasOpen(false);
    setFloating({ backToLatest: false, resume: false, control: false });
    propsRef.current.onCanvasClose();
  };

  // ---- sessions -------------------------------------------------------------------------

  const scopeKey = `${context.workspaceType}\n${context.workspaceRootPath ?? ''}\n${context.brainstormSessionKey ?? ''}`;
  useEffect(() => {
    if (!agent) return;
    const sequence = (loadSequence.current += 1);
    agent.listSessions(propsRef.current.context).then(
      (listed) => {
        if (sequence !== loadSequence.current) return;
        const taken = takeListing(listed, selectedRef.current);
        if (!taken) return;
        setSessions(taken.sessions);
        setSelectedId(taken.selectedId);
      },
      (reason: unknown) =>
        propsRef.current.onToast({
          type: 'info',
          title: 'Agent history unavailable',
          description: errorText(reason, 'Unable to load local Agent sessions.'),
        }),
    );
    // Sessions belong to a scope: the type, root and brainstorm key name it.
  }, [agent, scopeKey]);

  const newSession = async () => {
    setPopover(null);
    setEditing(null);
    if (canvasOpen) collapseCanvas();
    if (!agent) {
      const session = { id: makeUiId('session'), messages: [], name: `Session ${sessions.length + 1}` };
      setSessions((current) => [...current, session]);
      setSelectedId(session.id);
      return;
    }
    try {
      const session = normalizeSession(await agent.createSession(context));
      setSessions((current) =>
        current.some((entry) => entry.id === session.id)
          ? current.map((entry) => (entry.id === session.id ? session : entry))
          : [...current, session],
      );
      setSelectedId(session.id);
    } catch (reason) {
      propsRef.current.onToast({
        type: 'info',
        title: 'Agent session unavailable',
        description: errorText(reason, 'Unable to create a local Agent session.'),
      });
    }
  };

  // ---- requests -------------------------------------------------------------------------

  const endRequest = useCallback(
    (running: Running) => {
      if (runningRef.current === running) runningRef.current = null;
      running.stop();
      setRunningId((current) => (current === running.messageId ? null : current));
      if (autoScrollRef.current) later(() => scrollToEnd(false), END_SCROLL_DELAY_MS);
      later(updateFloating, END_SCROLL_DELAY_MS);
    },
    [later, scrollToEnd, updateFloating],
  );

  const startRequest = (message: UiMessage, sessionId: string) => {
    setRunningId(message.id);
    if (!agent) {
      setSessions((current) =>
        updateMessage(current, sessionId, message.id, (entry) => ({ ...entry, answer: NOT_AVAILABLE, status: 'error' })),
      );
      setRunningId(null);
      propsRef.current.onToast({ type: 'info', title: 'Agent request failed', description: NOT_AVAILABLE });
      return;
    }
    let runningText = '';
    let current = message;
    const payload = {
      attachments: message.attachments.map(({ mimeType, name, status }) => ({ mimeType, name, status })),
      context,
      message: message.prompt,
      model: message.model,
      sessionId,
      webSearch: message.webSearch,
    };
    const running: Running = { messageId: message.id, sessionId, stop: () => undefined };
    running.stop = agent.streamMessage(payload, (event) => {
      if (runningRef.current !== running) return;
      const outcome = applyStreamEvent(current, event, runningText);
      if (!outcome) return;
      current = outcome.message;
      if (event.type === 'delta') runningText = outcome.message.answer;
      setSessions((all) => updateMessage(all, sessionId, message.id, () => outcome.message));
      if (outcome.error !== undefined)
        propsRef.current.onToast({ type: 'info', title: 'Agent request failed', description: outcome.error });
      followEnd();
      if (outcome.ended) endRequest(running);
    });
    runningRef.current = running;
  };

  const stopRequest = () => {
    const running = runningRef.current;
    if (!running) return;
    runningRef.current = null;
    running.stop();
    setRunningId(null);
    setSessions((all) => updateMessage(all, running.sessionId, running.messageId, (message) => ({ ...message, status: 'complete' })));
    if (autoScrollRef.current) later(() => scrollToEnd(false), END_SCROLL_DELAY_MS);
  };

  const send = () => {
    if (runningRef.current) return stopRequest();
    const trimmed = prompt.trim();
    if (trimmed === '') return;
    const message = newMessage(trimmed, model, webSearch, []);
    setSessions((all) =>
      all.map((session) => (session.id === selected.id ? { ...session, messages: [...session.messages, message] } : session)),
    );
    setPrompt('');
    setEditing(null);
    autoScrollRef.current = true;
    openCanvas();
    startRequest(message, selected.id);
    followEnd();
  };

  const confirmEdit = (message: UiMessage) => {
    if (!editing || runningRef.current) return;
    const trimmed = editing.prompt.trim();
    if (trimmed === '') return;
    const reset: UiMessage = { ...message, answer: '', prompt: trimmed, status: 'pending', responseParts: [], toolCalls: [] };
    setSessions((all) => updateMessage(all, selected.id, message.id, () => reset));
    setEditing(null);
    autoScrollRef.current = true;
    openCanvas();
    startRequest(reset, selected.id);
  };

  // ---- life cycle -----------------------------------------------------------------------

  useEffect(() => {
    if (!visible) {
      setPopover(null);
      return;
    }
    const frame = requestAnimationFrame(() => promptRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [visible]);

  useEffect(() => {
    if (popover === null) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setPopover(null);
    };
    window.addEventListener('mousedown', onMouseDown);
    return () => window.removeEventListener('mousedown', onMouseDown);
  }, [popover]);

  useEffect(
    () => () => {
      for (const timer of timers.current) clearTimeout(timer);
      if (controlTimer.current) clearTimeout(controlTimer.current);
      runningRef.current?.stop();
      runningRef.current = null;
    },
    [],
  );

  // A hidden palette is inert: neither Tab nor a click can put the focus in its fields.
  useLayoutEffect(() => {
    if (rootRef.current) rootRef.current.inert = !visible;
  }, [visible]);

  // The prompt field grows with its text up to four lines.
  useLayoutEffect(() => {
    const field = promptRef.current;
    if (!field) return;
    const lineHeight = Number.parseFloat(getComputedStyle(field).lineHeight) || FALLBACK_LINE_HEIGHT;
    field.style.height = 'auto';
    field.style.height = `${Math.min(field.scrollHeight, lineHeight * PROMPT_LINES)}px`;
  }, [prompt]);

  // ---- actions on an exchange -------------------------------------------------------------

  const copy = (key: string, value: string, description: string) => {
    void copyText(value).then(() => {
      setCopiedKey(key);
      later(() => setCopiedKey((current) => (current === key ? null : current)), COPIED_MS);
      propsRef.current.onToast({ type: 'success', title: 'Copied', description });
    });
  };

  const insert = (message: UiMessage) => {
    const { context: current, visible: shown } = propsRef.current;
    insertLog('action triggered', {
      answerLength: message.answer.length,
      hasInsertHandler: true,
      messageId: message.id,
      targetFilePath: current.currentFilePath,
      visible: shown,
      workspaceType: current.workspaceType,
    });
    propsRef.current.onInsertAnswer(message.answer, message.id, current.currentFilePath);
  };

  const onPromptKeyDown = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (!runningRef.current) send();
  };

  const running = runningId !== null;
  const blankPrompt = prompt.trim() === '';
  const ModelIcon = MODEL_ICONS[model];
  const style = { left: position.left, top: position.top, width: position.width, '--agent-top': `${position.top}px` } as CSSProperties;

  return (
    <div
      ref={rootRef}
      className={`agent-overlay${visible ? ' is-visible' : ''}${canvasOpen ? ' has-canvas' : ''} is-${position.mode}`}
      style={style}
      role="region"
      aria-label="Mendrel Agent"
      aria-hidden={!visible}
    >
      <div className="agent-prompt-box">
        <textarea
          ref={promptRef}
          className="agent-prompt-input"
          placeholder="Ask Mendrel anything..."
          rows={1}
          value={prompt}
          onChange={(event) => setPrompt(event.target.value)}
          onKeyDown={onPromptKeyDown}
        />
        <div className="agent-toolbar">
          <div className="agent-toolbar-group">
            <div className="agent-popover-anchor">
              <button
                type="button"
                className="agent-icon-button"
                aria-label="Open agent tools"
                title="Open agent tools"
                onClick={() => setPopover((open) => (open === 'plus' ? null : 'plus'))}
              >
                <Plus size={16} />
              </button>
              {popover === 'plus' && (
                <div className="agent-popover" role="menu">
                  <button
                    type="button"
                    role="menuitemcheckbox"
                    aria-checked={webSearch}
                    onClick={() => (setWebSearch((on) => !on), setPopover(null))}
                  >
                    <Globe size={14} /> Web Search {webSearch && <Check size={13} className="agent-popover-check" />}
                  </button>
                  <button
                    type="button"
                    role="menuitem"
                    disabled
                    aria-label="Upload File (unavailable)"
                    title="Attachments are not available in this version"
                  >
                    <Paperclip size={14} /> Upload File <span className="agent-unavailable">Unavailable</span>
                  </button>
                </div>
              )}
            </div>
            <div className="agent-popover-anchor">
              <button
                type="button"
                className={`agent-model-button ${model}`}
                onClick={() => setPopover((open) => (open === 'model' ? null : 'model'))}
              >
                <ModelIcon size={14} /> {AGENT_MODELS.find((entry) => entry.id === model)!.label} <ChevronDown size={12} />
              </button>
              {popover === 'model' && (
                <div className="agent-popover" role="menu">
                  {AGENT_MODELS.map((entry) => {
                    const Icon = MODEL_ICONS[entry.id];
                    return (
                      <button
                        key={entry.id}
                        type="button"
                        role="menuitemradio"
                        aria-checked={entry.id === model}
                        className={entry.id}
                        onClick={() => (setModel(entry.id), setPopover(null))}
                      >
                        <Icon size={14} /> {entry.label}
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
            <div className="agent-popover-anchor">
              <button
                type="button"
                className="agent-session-button"
                onClick={() => setPopover((open) => (open === 'session' ? null : 'session'))}
              >
                {selected.name} <ChevronDown size={12} />
              </button>
              {popover === 'session' && (
                <div className="agent-popover" role="menu">
                  {sessions.map((session) => (
                    <button
                      key={session.id}
                      type="button"
                      role="menuitemradio"
                      aria-checked={session.id === selected.id}
                      onClick={() => (setSelectedId(session.id), setEditing(null), setPopover(null))}
                    >
                      {session.name}
                    </button>
                  ))}
                  <button type="button" role="menuitem" className="agent-new-session" onClick={() => void newSession()}>
                    <Plus size={14} /> New Session
                  </button>
                </div>
              )}
            </div>
            {webSearch && (
              <span className="agent-web-search-chip">
                <Globe size={12} /> Web Search
              </span>
            )}
          </div>
          <div className="agent-toolbar-group">
            {selected.messages.length > 0 && !canvasOpen && (
              <button
                type="button"
                className="agent-icon-button"
                aria-label="Open conversation history"
                title="Open conversation history"
                onClick={openCanvas}
              >
                <History size={16} />
              </button>
            )}
            <button
              type="button"
              className="agent-icon-button"
              disabled
              title="Dictate Text"
              aria-label="Dictate text into prompt (unavailable)"
            >
              <AudioLines size={16} />
            </button>
            {running ? (
              <button
                type="button"
                className="agent-send-button is-stop"
                aria-label="Stop response"
                title="Stop response"
                onClick={stopRequest}
              >
                <Square size={14} />
              </button>
            ) : blankPrompt ? (
              <button
                type="button"
                className="agent-send-button"
                disabled
                aria-label="Start voice input (unavailable)"
                title="Voice input is not available in this version"
              >
                <Mic size={15} />
              </button>
            ) : (
              <button type="button" className="agent-send-button" aria-label="Send message" title="Send message" onClick={send}>
                <Send size={15} />
              </button>
            )}
          </div>
        </div>
      </div>
      {canvasOpen && (
        <div className="agent-canvas">
          {floating.control && (
            <button
              type="button"
              className="agent-canvas-control"
              aria-label="Collapse conversation canvas"
              title="Collapse conversation canvas"
              onClick={collapseCanvas}
            >
              <ChevronDown size={16} />
            </button>
          )}
          <div className="agent-canvas-scroll" ref={canvasRef} onScroll={onCanvasScroll}>
            {selected.messages.map((message) => (
              <Exchange
                key={message.id}
                message={message}
                text={text}
                editing={editing?.id === message.id ? editing.prompt : null}
                running={running}
                copiedKey={copiedKey}
                onEdit={() => setEditing({ id: message.id, prompt: message.prompt })}
                onEditChange={(value) => setEditing({ id: message.id, prompt: value })}
                onCancelEdit={() => setEditing(null)}
                onConfirmEdit={() => confirmEdit(message)}
                onCopyPrompt={() => copy(`prompt-${message.id}`, message.prompt, 'The user message has been copied.')}
                onCopyAnswer={() => copy(`answer-${message.id}`, message.answer, 'The AI response has been copied.')}
                onInsertPress={() => {
                  pressInserted.current = true;
                  insert(message);
                }}
                onInsertClick={() => {
                  if (pressInserted.current) pressInserted.current = false;
                  else insert(message);
                }}
              />
            ))}
          </div>
          {floating.backToLatest && (
            <button
              type="button"
              className="agent-floating-button"
              onClick={() => {
                autoScrollRef.current = true;
                setFloating({ backToLatest: false, resume: false, control: false });
                scrollToEnd(true);
              }}
            >
              <ArrowDown size={14} /> Back to latest
            </button>
          )}
          {floating.resume && (
            <button
              type="button"
              className="agent-floating-button"
              onClick={() => {
                autoScrollRef.current = true;
                scrollToEnd(true);
              }}
            >
              <ArrowDown size={14} /> Resume auto-scroll
            </button>
          )}
        </div>
      )}
    </div>
  );
}
