/** The text of a rejection: the bridge rejects with plain strings, the page with errors. */
export function rejectionText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export function reportRejection(reason: unknown): void {
  console.error('[Mendrel Renderer Unhandled Rejection]', {
    message: rejectionText(reason),
    stack: reason instanceof Error ? reason.stack : undefined,
  });
}
