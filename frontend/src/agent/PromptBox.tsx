// The palette's prompt field and toolbar: the tools, model and session popovers, and the main button.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { AudioLines, Check, ChevronDown, Crown, Globe, History, Mic, Paperclip, Plus, Send, Sparkles, Square, Zap } from 'lucide-react';
import { IconButton } from '../lib/IconButton';
import { AGENT_MODELS } from './conversation';
import { usePalette, usePaletteState } from './paletteContext';
import { selectedSession, type PalettePopover } from './paletteController';

const PROMPT_LINES = 4;
const FALLBACK_LINE_HEIGHT = 25.6;
const MODEL_ICONS = { lite: Zap, pro: Sparkles, ultra: Crown } as const;

export function PromptBox({ visible }: { visible: boolean }) {
  const palette = usePalette();
  const prompt = usePaletteState((state) => state.prompt);
  const running = usePaletteState((state) => state.runningId !== null);
  const hasMessages = usePaletteState((state) => selectedSession(state).messages.length > 0);
  const canvasOpen = usePaletteState((state) => state.canvasOpen);
  const promptRef = useRef<HTMLTextAreaElement>(null);

  // Shown, the palette takes the focus into its prompt field.
  useEffect(() => {
    if (!visible) return;
    const frame = requestAnimationFrame(() => promptRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [visible]);

  // The prompt field grows with its text up to four lines.
  useLayoutEffect(() => {
    const field = promptRef.current;
    if (!field) return;
    const lineHeight = Number.parseFloat(getComputedStyle(field).lineHeight) || FALLBACK_LINE_HEIGHT;
    field.style.height = 'auto';
    field.style.height = `${Math.min(field.scrollHeight, lineHeight * PROMPT_LINES)}px`;
  }, [prompt]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    palette.sendByEnter();
  };

  return (
    <div className="agent-prompt-box">
      <textarea
        ref={promptRef}
        className="agent-prompt-input"
        placeholder="Ask Mendrel anything..."
        rows={1}
        value={prompt}
        onChange={(event) => palette.setPrompt(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="agent-toolbar">
        <div className="agent-toolbar-group">
          <ToolsPopover />
          <ModelPopover />
          <SessionPopover />
          <WebSearchChip />
        </div>
        <div className="agent-toolbar-group">
          {hasMessages && !canvasOpen && (
            <IconButton
              className="agent-icon-button"
              label="Open conversation history"
              icon={<History size={16} />}
              onClick={palette.openCanvas}
            />
          )}
          <IconButton
            className="agent-icon-button"
            disabled
            label="Dictate text into prompt (unavailable)"
            tooltip="Dictate Text"
            icon={<AudioLines size={16} />}
          />
          {running ? (
            <IconButton className="agent-send-button is-stop" label="Stop response" icon={<Square size={14} />} onClick={palette.stop} />
          ) : prompt.trim() === '' ? (
            <IconButton
              className="agent-send-button"
              disabled
              label="Start voice input (unavailable)"
              tooltip="Voice input is not available in this version"
              icon={<Mic size={15} />}
            />
          ) : (
            <IconButton className="agent-send-button" label="Send message" icon={<Send size={15} />} onClick={palette.send} />
          )}
        </div>
      </div>
    </div>
  );
}

/** A toolbar button with the popover it toggles. */
function Popover({ name, trigger, children }: { name: PalettePopover; trigger: ReactNode; children: ReactNode }) {
  const open = usePaletteState((state) => state.popover === name);
  return (
    <div className="agent-popover-anchor">
      {trigger}
      {open && (
        <div className="agent-popover" role="menu">
          {children}
        </div>
      )}
    </div>
  );
}

function ToolsPopover() {
  const palette = usePalette();
  const webSearch = usePaletteState((state) => state.webSearch);
  const trigger = (
    <IconButton
      className="agent-icon-button"
      label="Open agent tools"
      icon={<Plus size={16} />}
      onClick={() => palette.togglePopover('plus')}
    />
  );
  return (
    <Popover name="plus" trigger={trigger}>
      <button type="button" role="menuitemcheckbox" aria-checked={webSearch} onClick={palette.toggleWebSearch}>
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
    </Popover>
  );
}

function ModelPopover() {
  const palette = usePalette();
  const model = usePaletteState((state) => state.model);
  const ModelIcon = MODEL_ICONS[model];
  const trigger = (
    <button type="button" className={`agent-model-button ${model}`} onClick={() => palette.togglePopover('model')}>
      <ModelIcon size={14} /> {AGENT_MODELS.find((entry) => entry.id === model)!.label} <ChevronDown size={12} />
    </button>
  );
  return (
    <Popover name="model" trigger={trigger}>
      {AGENT_MODELS.map((entry) => {
        const Icon = MODEL_ICONS[entry.id];
        return (
          <button
            key={entry.id}
            type="button"
            role="menuitemradio"
            aria-checked={entry.id === model}
            className={entry.id}
            onClick={() => palette.chooseModel(entry.id)}
          >
            <Icon size={14} /> {entry.label}
          </button>
        );
      })}
    </Popover>
  );
}

function SessionPopover() {
  const palette = usePalette();
  const sessions = usePaletteState((state) => state.sessions);
  const selected = usePaletteState(selectedSession);
  const trigger = (
    <button type="button" className="agent-session-button" onClick={() => palette.togglePopover('session')}>
      {selected.name} <ChevronDown size={12} />
    </button>
  );
  return (
    <Popover name="session" trigger={trigger}>
      {sessions.map((session) => (
        <button
          key={session.id}
          type="button"
          role="menuitemradio"
          aria-checked={session.id === selected.id}
          onClick={() => palette.selectSession(session.id)}
        >
          {session.name}
        </button>
      ))}
      <button type="button" role="menuitem" className="agent-new-session" onClick={() => void palette.newSession()}>
        <Plus size={14} /> New Session
      </button>
    </Popover>
  );
}

function WebSearchChip() {
  const webSearch = usePaletteState((state) => state.webSearch);
  if (!webSearch) return null;
  return (
    <span className="agent-web-search-chip">
      <Globe size={12} /> Web Search
    </span>
  );
}
