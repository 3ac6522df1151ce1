// An answer from the palette goes into a tab's Markdown where the selection is, marked as
// AI-generated: a new range beside the tab's earlier ones, shown by its rendered editor.
import type { DocumentsController } from '../documents/controller';
import { editorMode, findTab } from '../documents/state';
import type { ToastRequest } from '../lib/toasts';
import type { RenderedEditorHandle } from '../editor/handles';
import { makeUiId, placeAnswer, provenanceHash, shiftRangesAfterReplacement, validateProvenanceRanges } from './provenanceRanges';
import { buildProvenanceSnapshot, storedRangesForText } from './provenanceSnapshot';

const HANDLE_RETRY_MS = 50;
const HANDLE_RETRIES = 20;

export function insertLog(message: string, details: Record<string, unknown>): void {
  console.info('[Mendrel AI Insert]', message, details);
}

const failed = (description: string): ToastRequest => ({ type: 'info', title: 'Insert Failed', description });

async function renderedHandle(controller: DocumentsController, path: string): Promise<RenderedEditorHandle | undefined> {
  for (let attempt = 0; ; attempt += 1) {
    const handle = controller.handles.rendered(path);
    if (handle || attempt >= HANDLE_RETRIES) return handle;
    insertLog('looking for rendered editor handle for provenance apply', { attempt: attempt + 1, filePath: path, hasHandle: false });
    await new Promise((resolve) => setTimeout(resolve, HANDLE_RETRY_MS));
  }
}

/** Inserts `answer` into the tab at `path`; answers whether it went in. */
export async function insertAiAnswer(
  controller: DocumentsController,
  path: string,
  answer: string,
  messageId: string,
  toast: (request: ToastRequest) => void,
): Promise<boolean> {
  const state = controller.getState();
  const tab = findTab(state, path);
  if (!tab) return false;
  const mode = editorMode(state, path);
  const rendered = mode === 'rendered' ? controller.handles.rendered(path) : undefined;
  controller.saving.takePendingEdits(path);
  const current = controller.getState();
  const text = current.activePath === path ? current.activeText : (findTab(current, path)?.draftContent ?? tab.draftContent);
  const selection = mode === 'source' ? controller.handles.source(path)?.getSelectionRange() : rendered?.getMarkdownSelectionRange();
  const placed = placeAnswer(text, answer, selection ?? null);
  if (!placed) {
    toast(failed('The AI response is empty or could not be inserted.'));
    return false;
  }
  // The rendered editor holds the live marks, edits since the last save included.
  const present = rendered
    ? rendered.getAiProvenanceRanges(text)
    : storedRangesForText(text, findTab(current, path)?.provenanceSnapshotJson ?? null);
  const earlier = shiftRangesAfterReplacement(present, placed.replaced, placed.normalizedMarkdown.length);
  const inserted = {
    createdAt: Date.now(),
    end: placed.inserted.to,
    id: makeUiId('range'),
    provenanceId: makeUiId('ai'),
    rawMarkdown: placed.normalizedMarkdown,
    rawMarkdownHash: provenanceHash(placed.normalizedMarkdown),
    sourceMessageId: messageId,
    start: placed.inserted.from,
  };
  const ranges = validateProvenanceRanges(placed.content, [...earlier, inserted]);

  // In the source editor the new text and its ranges are the tab's state; the rendered editor
  // the shell switches to reads its marks from there.
  if (mode === 'source') {
    controller.edit(path, placed.content, buildProvenanceSnapshot(placed.content, ranges, null, null));
  } else {
    const handle = await renderedHandle(controller, path);
    if (!handle) {
      toast(failed('The rendered editor is not ready yet.'));
      return false;
    }
    const applied = handle.applyAiProvenanceContent(placed.content, ranges);
    controller.edit(path, placed.content, buildProvenanceSnapshot(placed.content, ranges, applied, null));
    if (!applied) {
      toast(failed('The AI response was inserted, but the rendered provenance could not be restored.'));
      return true;
    }
  }
  toast({ type: 'success', title: 'Inserted', description: 'The AI response has been inserted into the document.' });
  return true;
}
