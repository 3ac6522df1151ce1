import { useCallback, useEffect, useRef, useState } from 'react';
import { CheckCircle2, Info, X } from 'lucide-react';

export const DEFAULT_TOAST_MS = 3200;

export interface ToastAction {
  label: string;
  onClick: () => void;
  variant?: 'primary' | 'secondary';
}

export interface ToastRequest {
  type: 'success' | 'info';
  title: string;
  description: string;
  /** 0 keeps the toast until it is dismissed. */
  durationMs?: number;
  actions?: ToastAction[];
}

export interface Toast extends ToastRequest {
  id: number;
}

let toastCounter = 0;

/** Current time plus a counter, so two toasts of one millisecond differ. */
export function nextToastId(now = Date.now()): number {
  return now + toastCounter++;
}

export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);

  const showToast = useCallback((request: ToastRequest) => {
    const id = nextToastId();
    setToasts((list) => [...list, { ...request, id }]);
    return id;
  }, []);

  // A toast's time runs from when it is on the screen: asked for just before the page is held
  // for seconds (a long document taken in), it would otherwise be gone before it was drawn.
  useEffect(() => {
    for (const toast of toasts) {
      const duration = toast.durationMs ?? DEFAULT_TOAST_MS;
      if (duration > 0 && !timers.current.has(toast.id)) {
        timers.current.set(
          toast.id,
          setTimeout(() => dismissToast(toast.id), duration),
        );
      }
    }
  }, [toasts, dismissToast]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => clearTimeout(timer));
  }, []);

  return { toasts, showToast, dismissToast };
}

export function ToastViewport({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div className="toast-viewport" role="status" aria-live="polite">
      {toasts.map((toast) => {
        const type = toast.type === 'success' ? 'success' : 'info';
        const hasActions = Boolean(toast.actions?.length);
        return (
          <div key={toast.id} className={`toast ${type}${hasActions ? ' has-actions' : ''}`}>
            <span className="toast-icon" aria-hidden="true">
              {type === 'success' ? <CheckCircle2 size={18} /> : <Info size={18} />}
            </span>
            <div className="toast-body">
              <div className="toast-title">{toast.title}</div>
              <div className="toast-desc">{toast.description}</div>
              {hasActions && (
                <div className="toast-actions">
                  {toast.actions!.map((action) => (
                    <button
                      key={action.label}
                      type="button"
                      className={`toast-action ${action.variant === 'primary' ? 'primary' : 'secondary'}`}
                      onClick={() => {
                        onDismiss(toast.id);
                        action.onClick();
                      }}
                    >
                      {action.label}
                    </button>
                  ))}
                </div>
              )}
            </div>
            <button type="button" className="toast-close" aria-label="Dismiss notification" onClick={() => onDismiss(toast.id)}>
              <X size={14} />
            </button>
          </div>
        );
      })}
    </div>
  );
}
