import type { MouseEvent } from 'react';
import type { WindowEdge } from '../bridge';

const EDGES: WindowEdge[] = ['north', 'south', 'east', 'west', 'north-east', 'north-west', 'south-east', 'south-west'];

/** Thin zones along a frameless window's edges and corners; a press hands the resize to the window manager. */
export function WindowEdges({ onResizeStart }: { onResizeStart: (edge: WindowEdge) => void }) {
  const press = (edge: WindowEdge) => (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    onResizeStart(edge);
  };
  return (
    <div className="window-edges" aria-hidden="true">
      {EDGES.map((edge) => (
        <div key={edge} className={`window-edge window-edge-${edge}`} onMouseDown={press(edge)} />
      ))}
    </div>
  );
}
