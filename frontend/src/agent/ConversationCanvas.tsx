// The conversation canvas under the prompt: the selected session's exchanges, one page each,
// with the collapse control and the two floating buttons.
import { useCallback } from 'react';
import { ArrowDown, ChevronDown } from 'lucide-react';
import { IconButton } from '../lib/IconButton';
import { Exchange } from './Exchange';
import { usePalette, usePaletteState } from './paletteContext';
import { selectedSession, type CanvasView } from './paletteController';
import type { PaletteText } from './Timeline';

const AT_BOTTOM_PX = 18;
const LATEST_SLACK_PX = 72;

function canvasView(canvas: HTMLDivElement): CanvasView {
  return {
    scrollTop: () => canvas.scrollTop,
    scrollToEnd: (smooth) => canvas.scrollTo({ top: canvas.scrollHeight, behavior: smooth ? 'smooth' : 'auto' }),
    measure: () => {
      const pages = canvas.querySelectorAll<HTMLElement>('.agent-qa-paper');
      const last = pages[pages.length - 1];
      if (!last) return { atBottom: true, latestInView: true, count: 0 };
      return {
        atBottom: canvas.scrollHeight - canvas.scrollTop - canvas.clientHeight < AT_BOTTOM_PX,
        latestInView: canvas.scrollTop >= last.offsetTop - LATEST_SLACK_PX,
        count: pages.length,
      };
    },
  };
}

export function ConversationCanvas({ text }: { text: PaletteText }) {
  const palette = usePalette();
  const messages = usePaletteState((state) => selectedSession(state).messages);
  const floating = usePaletteState((state) => state.floating);
  const attach = useCallback((canvas: HTMLDivElement | null) => palette.attachCanvas(canvas && canvasView(canvas)), [palette]);
  return (
    <div className="agent-canvas">
      {floating.control && (
        <IconButton
          className="agent-canvas-control"
          label="Collapse conversation canvas"
          icon={<ChevronDown size={16} />}
          onClick={palette.collapseCanvas}
        />
      )}
      <div className="agent-canvas-scroll" ref={attach} onScroll={palette.canvasScrolled}>
        {messages.map((message) => (
          <Exchange key={message.id} message={message} text={text} />
        ))}
      </div>
      {floating.backToLatest && (
        <button type="button" className="agent-floating-button" onClick={palette.backToLatest}>
          <ArrowDown size={14} /> Back to latest
        </button>
      )}
      {floating.resume && (
        <button type="button" className="agent-floating-button" onClick={palette.resumeAutoScroll}>
          <ArrowDown size={14} /> Resume auto-scroll
        </button>
      )}
    </div>
  );
}
