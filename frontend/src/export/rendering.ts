// The rendering work of one export, with its own media fetcher: loaded with the
// first export, so the editor's and the picture libraries stay out of the first paint.
import { renderMermaidSvg } from '../editor/rendered/diagrams';
import { captureExportHtml, captureExportImage } from './capture';
import type { ExportBridge, ExportRendering } from './exportFlow';
import { createMediaFetcher } from './mediaFetcher';
import { prepareMarkdownForPandoc } from './pandocMarkdown';
import { buildExportDocument } from './standaloneDocument';
import { renderSvgToPng } from './svgToPng';

export function exportRendering(bridge: ExportBridge | null): ExportRendering {
  const fetchMedia = createMediaFetcher(
    bridge
      ? {
          resolveAsset: (path, reference) => bridge.workspace.resolveAsset(path, reference),
          fetchExportMedium: (url) => bridge.workspace.fetchExportMedium(url),
        }
      : null,
  );
  return {
    prepareMarkdownForPandoc: (markdown) => prepareMarkdownForPandoc(markdown, { renderMermaidSvg, renderSvgToPng }),
    captureExportHtml: (markdown, documentPath) => captureExportHtml(markdown, documentPath, fetchMedia, bridge !== null),
    buildExportDocument: (body, title, theme) => buildExportDocument(body, title, theme),
    captureExportImage,
  };
}
