// One exchange of the conversation: the prompt with its actions, then the answer's steps.
import { Fragment } from 'react';
import { Check, Copy, FileInput, Globe, Pencil, Undo2, X } from 'lucide-react';
import type { UiMessage } from './conversation';
import { AnswerMarkdown, InteractionCard, TimelineRow, type PaletteText } from './Timeline';

interface ExchangeProps {
  message: UiMessage;
  text: PaletteText;
  editing: string | null;
  running: boolean;
  copiedKey: string | null;
  onEdit(): void;
  onEditChange(value: string): void;
  onCancelEdit(): void;
  onConfirmEdit(): void;
  onCopyPrompt(): void;
  onCopyAnswer(): void;
  onInsertPress(): void;
  onInsertClick(): void;
}

export function Exchange(props: ExchangeProps) {
  const { message, text, editing } = props;
  const answerReady = message.status === 'complete' && message.answer.trim() !== '';
  return (
    <article className="agent-qa-paper" data-message-id={message.id}>
      <div className="agent-user-message">
        {editing !== null ? (
          <textarea className="agent-edit-input" value={editing} onChange={(event) => props.onEditChange(event.target.value)} />
        ) : (
          <p className="agent-user-prompt">{message.prompt}</p>
        )}
        <div className="agent-message-actions">
          {editing !== null ? (
            <>
              <button type="button" title="Cancel" onClick={props.onCancelEdit}>
                <X size={13} /> Cancel
              </button>
              <button type="button" title="Confirm" disabled={props.running || editing.trim() === ''} onClick={props.onConfirmEdit}>
                <Check size={13} /> Confirm
              </button>
            </>
          ) : (
            <>
              <button type="button" title="Undo" aria-label="Undo message">
                <Undo2 size={13} />
              </button>
              <button type="button" title="Copy" aria-label="Copy message" onClick={props.onCopyPrompt}>
                {props.copiedKey === `prompt-${message.id}` ? <Check size={13} /> : <Copy size={13} />}
              </button>
              <button type="button" title="Edit" aria-label="Edit message" onClick={props.onEdit}>
                <Pencil size={13} />
              </button>
            </>
          )}
        </div>
      </div>
      <div className={`agent-answer is-${message.status}`}>
        {message.webSearch && (
          <div className="agent-web-search-note">
            <Globe size={13} /> {text('agent.webSearchEnabled')}
          </div>
        )}
        {message.responseParts.length > 0 ? (
          message.responseParts.map((part) => (
            <Fragment key={`${part.type}-${part.id}`}>
              {part.type === 'text' && <AnswerMarkdown markdown={part.content} />}
              {(part.type === 'thinking' || part.type === 'tool') && (
                <TimelineRow item={part.item} reasoning={part.type === 'thinking'} text={text} />
              )}
              {part.type === 'interaction' && <InteractionCard part={part} />}
            </Fragment>
          ))
        ) : message.answer.trim() !== '' ? (
          <AnswerMarkdown markdown={message.answer} />
        ) : message.status === 'pending' && message.toolCalls.length === 0 ? (
          <div className="agent-typing" role="status" aria-label={text('agent.typing')}>
            <span />
            <span />
            <span />
          </div>
        ) : null}
        {message.status === 'error' && message.responseParts.length > 0 && <p className="agent-error-text">{message.answer}</p>}
        {answerReady && (
          <div className="agent-message-actions">
            <button type="button" title="Copy" aria-label="Copy AI response" onClick={props.onCopyAnswer}>
              {props.copiedKey === `answer-${message.id}` ? <Check size={13} /> : <Copy size={13} />}
            </button>
            <button
              type="button"
              title="Insert"
              aria-label="Insert AI response"
              onMouseDown={(event) => {
                if (event.button !== 0) return;
                event.preventDefault();
                props.onInsertPress();
              }}
              onClick={props.onInsertClick}
            >
              <FileInput size={13} />
            </button>
          </div>
        )}
      </div>
    </article>
  );
}
