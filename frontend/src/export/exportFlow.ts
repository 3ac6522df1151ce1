// The export menu's flow: notices about pandoc, the target file, what the page
// prepares for each format, the request, and the title bar's export status.
import type { MarkdownExportRequest, MendrelBridge } from '../bridge';
import type { Translator } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { exportFileName, exportFormatLabel, exportFormatRow, exportTitle, isPandocDependencyError, type ExportFormatRow } from './formats';
import type { PreparedMarkdown } from './pandocMarkdown';
import { Store } from '../lib/store';

export const PANDOC_INSTALL_URL = 'https://pandoc.org/installing.html';
export const EXPORT_NOTICE_FLAG = 'mendrel-export-dependency-notice-acknowledged';

export interface ExportStatus {
  documentPath: string;
  filePath: string;
  status: 'exporting' | 'success';
}

export interface ExportFlowState {
  exportingFormat: string | null;
  status: ExportStatus | null;
}

type Workspace = MendrelBridge['workspace'];

/** The bridge methods the flow calls; without the pandoc check, formats that need pandoc say so. */
export interface ExportBridge {
  workspace: Pick<Workspace, 'selectExportPath' | 'exportMarkdown' | 'resolveAsset' | 'fetchExportMedium'> &
    Partial<Pick<Workspace, 'checkPandoc'>>;
  app: Pick<MendrelBridge['app'], 'revealPath'>;
}

/** The rendering work of an export (loaded with the first export). */
export interface ExportRendering {
  prepareMarkdownForPandoc(markdown: string): Promise<PreparedMarkdown>;
  captureExportHtml(markdown: string, documentPath: string): Promise<string | null>;
  buildExportDocument(body: string, title: string, theme: string): string;
  captureExportImage(body: string): Promise<string>;
}

export interface ExportDocument {
  path: string;
  name: string;
  markdown: string;
}

export interface ExportFlowEnv {
  /** Null without the desktop side. */
  bridge: ExportBridge | null;
  toast(request: ToastRequest): void;
  /** The notices' texts in the interface language. */
  t: Translator;
  /** The active tab and its Markdown now, pending rendered edits written back first. */
  flushActiveMarkdown(): ExportDocument | null;
  theme(): string;
  openExternalLink(url: string): void;
  closeMenus(): void;
  rendering(bridge: ExportBridge | null): Promise<ExportRendering>;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

function messageOf(reason: unknown): string | null {
  return reason instanceof Error && reason.message ? reason.message : null;
}

export class ExportFlow extends Store<ExportFlowState> {
  constructor(private readonly env: ExportFlowEnv) {
    super({ exportingFormat: null, status: null });
  }

  private storage(): Pick<Storage, 'getItem' | 'setItem'> | null {
    try {
      return this.env.storage ?? window.localStorage;
    } catch {
      return null;
    }
  }

  exportActiveDocument = async (format: string): Promise<void> => {
    const { env } = this;
    env.closeMenus();
    const bridge = env.bridge;
    if (!bridge) {
      env.toast({ type: 'info', title: 'Export Unavailable', description: 'The desktop export bridge is not available.' });
      return;
    }
    const active = env.flushActiveMarkdown();
    if (!active) {
      env.toast({ type: 'info', title: 'Nothing to Export', description: 'Open a markdown file before exporting.' });
      return;
    }
    const row = exportFormatRow(format);
    if (!this.confirmExportNotice(format)) return;
    if (!(await this.ensurePandocForFormat(format, row))) return;
    const title = exportTitle(active.name);
    const filePath = await bridge.workspace.selectExportPath(format, exportFileName(title, row.extension));
    if (!filePath) return;
    this.update({ exportingFormat: format, status: { documentPath: active.path, filePath, status: 'exporting' } });
    try {
      const request = await this.prepareRequest(bridge, format, active, filePath, title);
      const result = await bridge.workspace.exportMarkdown(request);
      this.update({ status: { documentPath: active.path, filePath: result.filePath, status: 'success' } });
      const leftOut = result.mediaLeftOut ?? [];
      const description = leftOut.length
        ? `${result.filePath}\nMedia left out (outside the workspace, not an image, or not reachable): ${leftOut.join(', ')}`
        : result.filePath;
      env.toast({ type: 'success', title: 'Export Complete', description });
    } catch (reason) {
      const text = typeof reason === 'string' ? reason : (messageOf(reason) ?? 'Mendrel could not export the current markdown file.');
      if (isPandocDependencyError(text)) this.showPandocNotice(format, row, text);
      else env.toast({ type: 'info', title: 'Export Failed', description: text });
      const status = this.state.status;
      if (status?.status === 'exporting' && status.filePath === filePath) this.update({ status: null });
    } finally {
      this.update({ exportingFormat: null });
    }
  };

  private async prepareRequest(
    bridge: ExportBridge,
    format: string,
    active: ExportDocument,
    filePath: string,
    title: string,
  ): Promise<MarkdownExportRequest> {
    const rendering = await this.env.rendering(bridge);
    const common = { documentPath: active.path, filePath, format, title };
    if (format === 'docx' || format === 'latex') {
      const prepared = await rendering.prepareMarkdownForPandoc(active.markdown);
      return { ...common, markdown: prepared.markdown, generatedAssets: prepared.assets };
    }
    const body = (await rendering.captureExportHtml(active.markdown, active.path)) ?? '';
    if (format === 'image') return { ...common, markdown: active.markdown, imageDataUrl: await rendering.captureExportImage(body) };
    return { ...common, markdown: active.markdown, html: rendering.buildExportDocument(body, title, this.env.theme()) };
  }

  confirmExportNotice(format: string): boolean {
    let acknowledged = false;
    try {
      acknowledged = this.storage()?.getItem(EXPORT_NOTICE_FLAG) === 'true';
    } catch {
      // A failed read counts as no flag.
    }
    if (acknowledged) return true;
    const { t } = this.env;
    this.env.toast({
      type: 'info',
      title: t('export.notice.title'),
      description: t('export.notice.description', { licence: t('export.notice.licence') }),
      durationMs: 0,
      actions: [
        {
          label: t('export.notice.continue'),
          variant: 'primary',
          onClick: () => {
            try {
              this.storage()?.setItem(EXPORT_NOTICE_FLAG, 'true');
            } catch {
              // Asked again next time.
            }
            void this.exportActiveDocument(format);
          },
        },
        { label: t('export.notice.downloadPandoc'), variant: 'secondary', onClick: () => this.env.openExternalLink(PANDOC_INSTALL_URL) },
        { label: t('export.notice.cancel'), variant: 'secondary', onClick: () => undefined },
      ],
    });
    return false;
  }

  async ensurePandocForFormat(format: string, row: ExportFormatRow): Promise<boolean> {
    if (!row.needsPandoc) return true;
    const checkPandoc = this.env.bridge?.workspace.checkPandoc;
    if (!checkPandoc) {
      this.showPandocNotice(format, row, 'The desktop export dependency check is not available.');
      return false;
    }
    try {
      const status = await checkPandoc();
      if (status.available) return true;
      this.showPandocNotice(format, row, status.message ?? '');
    } catch (reason) {
      this.showPandocNotice(format, row, messageOf(reason) ?? 'Unable to check Pandoc availability.');
    }
    return false;
  }

  showPandocNotice(format: string, row: ExportFormatRow, detail: string): void {
    const trimmed = detail.trim();
    const { t } = this.env;
    this.env.toast({
      type: 'info',
      title: t('export.pandoc.title'),
      description: t('export.pandoc.description', {
        format: exportFormatLabel(row, t),
        licence: t('export.notice.licence'),
        detail: trimmed ? ` ${trimmed}` : '',
      }),
      durationMs: 0,
      actions: [
        { label: t('export.notice.downloadPandoc'), variant: 'primary', onClick: () => this.env.openExternalLink(PANDOC_INSTALL_URL) },
        { label: t('export.pandoc.checkAgain'), variant: 'secondary', onClick: () => void this.exportActiveDocument(format) },
        { label: t('export.notice.cancel'), variant: 'secondary', onClick: () => undefined },
      ],
    });
  }

  revealLastExport = async (): Promise<void> => {
    const status = this.state.status;
    if (status?.status !== 'success' || !this.env.bridge) return;
    try {
      await this.env.bridge.app.revealPath(status.filePath);
    } catch (reason) {
      this.env.toast({
        type: 'info',
        title: 'Open Export Failed',
        description: messageOf(reason) ?? 'Mendrel could not reveal the exported file.',
      });
    }
  };
}
