// One exchange of the conversation: the prompt with its actions, then the answer's steps.
import { Fragment } from 'react';
import { Check, Copy, FileInput, Globe, Pencil, Undo2, X } from 'lucide-react';
import { IconButton } from '../lib/IconButton';
import type { UiMessage } from './conversation';
import { usePalette, usePaletteState } from './paletteContext';
import { AnswerMarkdown, InteractionCard, TimelineRow, type PaletteText } from './Timeline';

export function Exchange({ message, text }: { message: UiMessage; text: PaletteText }) {
  const palette = usePalette();
  const editing = usePaletteState((state) => (state.editing?.id === message.id ? state.editing.prompt : null));
  const running = usePaletteState((state) => state.runningId !== null);
  const copiedKey = usePaletteState((state) => state.copiedKey);
  const answerReady = message.status === 'complete' && message.answer.trim() !== '';
  return (
    <article className="agent-qa-paper" data-message-id={message.id}>
      <div className="agent-user-message">
        {editing !== null ? (
          <textarea className="agent-edit-input" value={editing} onChange={(event) => palette.changeEdit(event.target.value)} />
        ) : (
          <p className="agent-user-prompt">{message.prompt}</p>
        )}
        <div className="agent-message-actions">
          {editing !== null ? (
            <>
              <button type="button" title="Cancel" onClick={palette.cancelEdit}>
                <X size={13} /> Cancel
              </button>
              <button
                type="button"
                title="Confirm"
                disabled={running || editing.trim() === ''}
                onClick={() => palette.confirmEdit(message)}
              >
                <Check size={13} /> Confirm
              </button>
            </>
          ) : (
            <>
              <IconButton label="Undo message" tooltip="Undo" icon={<Undo2 size={13} />} />
              <IconButton
                label="Copy message"
                tooltip="Copy"
                icon={copiedKey === `prompt-${message.id}` ? <Check size={13} /> : <Copy size={13} />}
                onClick={() => palette.copyPrompt(message)}
              />
              <IconButton label="Edit message" tooltip="Edit" icon={<Pencil size={13} />} onClick={() => palette.startEdit(message)} />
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
            <IconButton
              label="Copy AI response"
              tooltip="Copy"
              icon={copiedKey === `answer-${message.id}` ? <Check size={13} /> : <Copy size={13} />}
              onClick={() => palette.copyAnswer(message)}
            />
            <IconButton
              label="Insert AI response"
              tooltip="Insert"
              icon={<FileInput size={13} />}
              onMouseDown={(event) => {
                if (event.button !== 0) return;
                event.preventDefault();
                palette.insertPressed(message);
              }}
              onClick={() => palette.insertClicked(message)}
            />
          </div>
        )}
      </div>
    </article>
  );
}
