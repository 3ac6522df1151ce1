import type { AgentRuntimeContext, MendrelBridge } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import {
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
import { insertLog } from './insertAnswer';
import { makeUiId } from './provenanceRanges';
import { Store } from '../lib/store';

export type AgentBridge = Pick<MendrelBridge['agent'], 'listSessions' | 'createSession' | 'streamMessage'>;

export type PalettePopover = 'plus' | 'model' | 'session';

/** The canvas's floating buttons and its collapse control. */
export interface FloatingControls {
  backToLatest: boolean;
  resume: boolean;
  control: boolean;
}

export interface PaletteState {
  sessions: UiSession[];
  selectedId: string;
  prompt: string;
  model: AgentModel;
  webSearch: boolean;
  popover: PalettePopover | null;
  canvasOpen: boolean;
  /** The message whose request runs; one at a time. */
  runningId: string | null;
  editing: { id: string; prompt: string } | null;
  /** The copy button shown as done. */
  copiedKey: string | null;
  floating: FloatingControls;
}

/** Where the canvas stands against its last page. */
export interface CanvasMeasure {
  atBottom: boolean;
  latestInView: boolean;
  count: number;
}

/** The drawn conversation canvas, which the controller scrolls and measures. */
export interface CanvasView {
  scrollTop(): number;
  scrollToEnd(smooth: boolean): void;
  measure(): CanvasMeasure;
}

export interface PaletteEnv {
  /** Null without the desktop side. */
  agent: AgentBridge | null;
  toast(toast: ToastRequest): void;
  canvasOpened(): void;
  canvasClosed(): void;
  insertAnswer(answer: string, messageId: string, targetPath: string | undefined): void;
  copyText(text: string): Promise<unknown>;
  /** Runs `callback` after the next paint. */
  nextFrame(callback: () => void): void;
}

export const NOT_AVAILABLE = 'Mendrel Agent is not available in this runtime.';
export const COPIED_MS = 1200;
export const CONTROL_SHOWN_MS = 4000;
export const END_SCROLL_DELAY_MS = 60;
const SCROLL_INTENT_PX = 6;
const SMOOTH_SCROLL_MS = 650;
const INSTANT_SCROLL_MS = 120;
const NO_CANVAS: CanvasMeasure = { atBottom: true, latestInView: true, count: 0 };
const NO_FLOATING: FloatingControls = { backToLatest: false, resume: false, control: false };

const errorText = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message ? reason.message : typeof reason === 'string' && reason ? reason : fallback;

/** Sessions belong to a scope: the workspace type, its root and the brainstorm key name it. */
const scopeKey = (context: AgentRuntimeContext) =>
  `${context.workspaceType}\n${context.workspaceRootPath ?? ''}\n${context.brainstormSessionKey ?? ''}`;

/** The session shown: the selected one, else the last. */
export const selectedSession = (state: PaletteState): UiSession =>
  state.sessions.find((session) => session.id === state.selectedId) ?? state.sessions[state.sessions.length - 1]!;

interface Running {
  messageId: string;
  sessionId: string;
  stop: () => void;
}

/**
 * The agent palette's conversation and its steps: the sessions of the current scope, the
 * prompt and its choices, the one running request with its stop, editing a sent message, and
 * the canvas's auto-scroll. The view draws the state and hands its events here.
 */
export class PaletteController extends Store<PaletteState> {
  private context: AgentRuntimeContext = { workspaceType: 'none' };
  private visible = false;
  private listedScope: string | null = null;
  private loadSequence = 0;
  private running: Running | null = null;
  private autoScroll = true;
  private canvas: CanvasView | null = null;
  private ownScrollUntil = 0;
  private lastScrollTop = 0;
  private controlTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private pressInserted = false;

  constructor(private readonly env: PaletteEnv) {
    super({
      sessions: [PLACEHOLDER_SESSION],
      selectedId: PLACEHOLDER_SESSION.id,
      prompt: '',
      model: 'lite',
      webSearch: false,
      popover: null,
      canvasOpen: false,
      runningId: null,
      editing: null,
      copiedKey: null,
      floating: NO_FLOATING,
    });
  }

  private updateFloating(change: Partial<FloatingControls>): void {
    this.update({ floating: { ...this.state.floating, ...change } });
  }

  private later(callback: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      callback();
    }, ms);
    this.timers.add(timer);
  }

  /** Clears every timer and stops a running request: the palette goes away. */
  dispose = (): void => {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    if (this.controlTimer) clearTimeout(this.controlTimer);
    this.running?.stop();
    this.running = null;
  };

  // ---- inputs from the shell ------------------------------------------------------------

  /** The context requests carry; a new scope lists its sessions. */
  setContext = (context: AgentRuntimeContext): void => {
    this.context = context;
    const scope = scopeKey(context);
    if (scope === this.listedScope) return;
    this.listedScope = scope;
    this.loadSessions();
  };

  setVisible = (visible: boolean): void => {
    this.visible = visible;
    if (!visible) this.closePopover();
  };

  // ---- sessions -------------------------------------------------------------------------

  /** An answer that arrives after a newer listing began is dropped. */
  private loadSessions(): void {
    const agent = this.env.agent;
    if (!agent) return;
    const sequence = (this.loadSequence += 1);
    agent.listSessions(this.context).then(
      (listed) => {
        if (sequence !== this.loadSequence) return;
        const taken = takeListing(listed, this.state.selectedId);
        if (taken) this.update({ sessions: taken.sessions, selectedId: taken.selectedId });
      },
      (reason: unknown) =>
        this.env.toast({
          type: 'info',
          title: 'Agent history unavailable',
          description: errorText(reason, 'Unable to load local Agent sessions.'),
        }),
    );
  }

  selectSession = (id: string): void => this.update({ selectedId: id, editing: null, popover: null });

  newSession = async (): Promise<void> => {
    this.update({ popover: null, editing: null });
    if (this.state.canvasOpen) this.collapseCanvas();
    const agent = this.env.agent;
    if (!agent) {
      const session = { id: makeUiId('session'), messages: [], name: `Session ${this.state.sessions.length + 1}` };
      this.update({ sessions: [...this.state.sessions, session], selectedId: session.id });
      return;
    }
    try {
      const session = normalizeSession(await agent.createSession(this.context));
      const { sessions } = this.state;
      this.update({
        sessions: sessions.some((entry) => entry.id === session.id)
          ? sessions.map((entry) => (entry.id === session.id ? session : entry))
          : [...sessions, session],
        selectedId: session.id,
      });
    } catch (reason) {
      this.env.toast({
        type: 'info',
        title: 'Agent session unavailable',
        description: errorText(reason, 'Unable to create a local Agent session.'),
      });
    }
  };

  // ---- the prompt and its choices ---------------------------------------------------------

  setPrompt = (prompt: string): void => this.update({ prompt });

  togglePopover = (popover: PalettePopover): void => this.update({ popover: this.state.popover === popover ? null : popover });

  closePopover = (): void => {
    if (this.state.popover !== null) this.update({ popover: null });
  };

  toggleWebSearch = (): void => this.update({ webSearch: !this.state.webSearch, popover: null });

  chooseModel = (model: AgentModel): void => this.update({ model, popover: null });

  // ---- requests -------------------------------------------------------------------------

  /** The main button: stops a running request, else sends the prompt. */
  send = (): void => {
    if (this.running) return this.stop();
    const trimmed = this.state.prompt.trim();
    if (trimmed === '') return;
    const { model, webSearch } = this.state;
    const sessionId = selectedSession(this.state).id;
    const message = newMessage(trimmed, model, webSearch, []);
    this.update({
      sessions: this.state.sessions.map((session) =>
        session.id === sessionId ? { ...session, messages: [...session.messages, message] } : session,
      ),
      prompt: '',
      editing: null,
    });
    this.autoScroll = true;
    this.openCanvas();
    this.startRequest(message, sessionId);
    this.followEnd();
  };

  /** Enter in the prompt field: sends, and does nothing while a request runs. */
  sendByEnter = (): void => {
    if (!this.running) this.send();
  };

  private startRequest(message: UiMessage, sessionId: string): void {
    this.update({ runningId: message.id });
    const agent = this.env.agent;
    if (!agent) {
      this.update({
        sessions: updateMessage(this.state.sessions, sessionId, message.id, (entry) => ({
          ...entry,
          answer: NOT_AVAILABLE,
          status: 'error',
        })),
        runningId: null,
      });
      this.env.toast({ type: 'info', title: 'Agent request failed', description: NOT_AVAILABLE });
      return;
    }
    let runningText = '';
    let current = message;
    const payload = {
      attachments: message.attachments.map(({ mimeType, name, status }) => ({ mimeType, name, status })),
      context: this.context,
      message: message.prompt,
      model: message.model,
      sessionId,
      webSearch: message.webSearch,
    };
    const running: Running = { messageId: message.id, sessionId, stop: () => undefined };
    running.stop = agent.streamMessage(payload, (event) => {
      if (this.running !== running) return;
      const outcome = applyStreamEvent(current, event, runningText);
      if (!outcome) return;
      current = outcome.message;
      if (event.type === 'delta') runningText = outcome.message.answer;
      this.update({ sessions: updateMessage(this.state.sessions, sessionId, message.id, () => outcome.message) });
      if (outcome.error !== undefined) this.env.toast({ type: 'info', title: 'Agent request failed', description: outcome.error });
      this.followEnd();
      if (outcome.ended) this.endRequest(running);
    });
    this.running = running;
  }

  private endRequest(running: Running): void {
    if (this.running === running) this.running = null;
    running.stop();
    if (this.state.runningId === running.messageId) this.update({ runningId: null });
    if (this.autoScroll) this.later(() => this.scrollToEnd(false), END_SCROLL_DELAY_MS);
    this.later(this.measureFloating, END_SCROLL_DELAY_MS);
  }

  /** The request is no longer followed; its message keeps what it shows, complete. */
  stop = (): void => {
    const running = this.running;
    if (!running) return;
    this.running = null;
    running.stop();
    this.update({
      runningId: null,
      sessions: updateMessage(this.state.sessions, running.sessionId, running.messageId, (message) => ({ ...message, status: 'complete' })),
    });
    if (this.autoScroll) this.later(() => this.scrollToEnd(false), END_SCROLL_DELAY_MS);
  };

  // ---- editing a sent message -------------------------------------------------------------

  startEdit = (message: UiMessage): void => this.update({ editing: { id: message.id, prompt: message.prompt } });

  changeEdit = (prompt: string): void => {
    if (this.state.editing) this.update({ editing: { ...this.state.editing, prompt } });
  };

  cancelEdit = (): void => this.update({ editing: null });

  /** Resends the edited prompt as the same message, reset in place. */
  confirmEdit = (message: UiMessage): void => {
    const { editing } = this.state;
    if (!editing || this.running) return;
    const trimmed = editing.prompt.trim();
    if (trimmed === '') return;
    const sessionId = selectedSession(this.state).id;
    const reset: UiMessage = { ...message, answer: '', prompt: trimmed, status: 'pending', responseParts: [], toolCalls: [] };
    this.update({ sessions: updateMessage(this.state.sessions, sessionId, message.id, () => reset), editing: null });
    this.autoScroll = true;
    this.openCanvas();
    this.startRequest(reset, sessionId);
  };

  // ---- copying and inserting --------------------------------------------------------------

  copyPrompt = (message: UiMessage): void => this.copy(`prompt-${message.id}`, message.prompt, 'The user message has been copied.');

  copyAnswer = (message: UiMessage): void => this.copy(`answer-${message.id}`, message.answer, 'The AI response has been copied.');

  private copy(key: string, value: string, description: string): void {
    void this.env.copyText(value).then(() => {
      this.update({ copiedKey: key });
      this.later(() => {
        if (this.state.copiedKey === key) this.update({ copiedKey: null });
      }, COPIED_MS);
      this.env.toast({ type: 'success', title: 'Copied', description });
    });
  }

  /** The primary button's press inserts, so the editor keeps its selection... */
  insertPressed = (message: UiMessage): void => {
    this.pressInserted = true;
    this.insert(message);
  };

  /** ...and the click after that press does not insert again; a click alone (the keyboard) does. */
  insertClicked = (message: UiMessage): void => {
    if (this.pressInserted) this.pressInserted = false;
    else this.insert(message);
  };

  private insert(message: UiMessage): void {
    const { context } = this;
    insertLog('action triggered', {
      answerLength: message.answer.length,
      hasInsertHandler: true,
      messageId: message.id,
      targetFilePath: context.currentFilePath,
      visible: this.visible,
      workspaceType: context.workspaceType,
    });
    this.env.insertAnswer(message.answer, message.id, context.currentFilePath);
  }

  // ---- the canvas and its scrolling -------------------------------------------------------

  attachCanvas = (view: CanvasView | null): void => {
    this.canvas = view;
  };

  openCanvas = (): void => {
    this.update({ canvasOpen: true, floating: { ...this.state.floating, control: true } });
    this.env.canvasOpened();
  };

  collapseCanvas = (): void => {
    this.autoScroll = false;
    this.update({ canvasOpen: false, floating: NO_FLOATING });
    this.env.canvasClosed();
  };

  backToLatest = (): void => {
    this.autoScroll = true;
    this.update({ floating: NO_FLOATING });
    this.scrollToEnd(true);
  };

  resumeAutoScroll = (): void => {
    this.autoScroll = true;
    this.scrollToEnd(true);
  };

  /** A scroll the user made turns auto-scroll off (up) and shows the collapse control for a while. */
  canvasScrolled = (): void => {
    const canvas = this.canvas;
    if (!canvas) return;
    const top = canvas.scrollTop();
    const delta = top - this.lastScrollTop;
    this.lastScrollTop = top;
    const own = Date.now() < this.ownScrollUntil;
    if (delta < -SCROLL_INTENT_PX && !own) {
      this.autoScroll = false;
      this.updateFloating({ control: true });
      if (this.controlTimer) clearTimeout(this.controlTimer);
      this.controlTimer = setTimeout(() => this.updateFloating({ control: false }), CONTROL_SHOWN_MS);
    } else if (delta > SCROLL_INTENT_PX && !own) {
      this.updateFloating({ control: false });
    }
    this.measureFloating();
  };

  private scrollToEnd(smooth: boolean): void {
    const canvas = this.canvas;
    if (!canvas) return;
    this.ownScrollUntil = Date.now() + (smooth ? SMOOTH_SCROLL_MS : INSTANT_SCROLL_MS);
    canvas.scrollToEnd(smooth);
  }

  private followEnd(): void {
    if (this.autoScroll) this.env.nextFrame(() => this.scrollToEnd(false));
  }

  private measureFloating = (): void => {
    const { atBottom, latestInView, count } = this.canvas?.measure() ?? NO_CANVAS;
    if (atBottom && latestInView) this.autoScroll = true;
    this.updateFloating({
      backToLatest: count > 1 && !latestInView,
      resume: this.running !== null && latestInView && !this.autoScroll && !atBottom,
    });
  };
}
