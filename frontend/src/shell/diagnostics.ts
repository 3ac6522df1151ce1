/** Writes uncaught page errors and unhandled rejections to the console, which the shell forwards. */
export function installRendererDiagnostics(): () => void {
  const onError = (event: ErrorEvent) => {
    console.error('[Mendrel Renderer Error]', {
      column: event.colno,
      filename: event.filename,
      line: event.lineno,
      message: event.message,
      ...(event.error instanceof Error ? { stack: event.error.stack } : {}),
    });
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason;
    console.error('[Mendrel Renderer Unhandled Rejection]', {
      message: reason instanceof Error ? reason.message : String(reason),
      stack: reason instanceof Error ? reason.stack : undefined,
    });
  };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  return () => {
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
  };
}
