import './agentPalette.css';
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import type { AgentRuntimeContext } from '../bridge';
import type { ToastRequest } from '../lib/toasts';
import { copyText } from '../editor/rendered/codeBlocks';
import { ConversationCanvas } from './ConversationCanvas';
import { PaletteProvider, usePalette, usePaletteState } from './paletteContext';
import { PaletteController, type AgentBridge } from './paletteController';
import type { PalettePosition } from './placement';
import { PromptBox } from './PromptBox';
import type { PaletteText } from './Timeline';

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

/** The agent's chat box over the editor, with its conversation canvas below. */
export function AgentPalette(props: AgentPaletteProps) {
  const propsRef = useRef(props);
  propsRef.current = props;
  const [controller] = useState(
    () =>
      new PaletteController({
        agent: props.agent,
        toast: (toast) => propsRef.current.onToast(toast),
        canvasOpened: () => propsRef.current.onCanvasOpen(),
        canvasClosed: () => propsRef.current.onCanvasClose(),
        insertAnswer: (answer, messageId, targetPath) => propsRef.current.onInsertAnswer(answer, messageId, targetPath),
        copyText,
        nextFrame: (callback) => requestAnimationFrame(callback),
      }),
  );
  const { context, visible } = props;
  useEffect(() => controller.setContext(context), [controller, context]);
  useEffect(() => controller.setVisible(visible), [controller, visible]);
  useEffect(() => controller.dispose, [controller]);
  return (
    <PaletteProvider controller={controller}>
      <PaletteOverlay text={props.text} position={props.position} visible={visible} />
    </PaletteProvider>
  );
}

function PaletteOverlay({ text, position, visible }: { text: PaletteText; position: PalettePosition; visible: boolean }) {
  const palette = usePalette();
  const canvasOpen = usePaletteState((state) => state.canvasOpen);
  const popoverOpen = usePaletteState((state) => state.popover !== null);
  const rootRef = useRef<HTMLDivElement>(null);

  // A mouse press outside the palette closes its popover.
  useEffect(() => {
    if (!popoverOpen) return;
    const onMouseDown = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) palette.closePopover();
    };
    window.addEventListener('mousedown', onMouseDown);
    return () => window.removeEventListener('mousedown', onMouseDown);
  }, [palette, popoverOpen]);

  // A hidden palette is inert: neither Tab nor a click can put the focus in its fields.
  useLayoutEffect(() => {
    if (rootRef.current) rootRef.current.inert = !visible;
  }, [visible]);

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
      <PromptBox visible={visible} />
      {canvasOpen && <ConversationCanvas text={text} />}
    </div>
  );
}
