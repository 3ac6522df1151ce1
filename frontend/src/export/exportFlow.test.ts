import { describe, expect, test, vi } from 'vitest';
import type { MarkdownExportAnswer, PandocStatus } from '../bridge';
import { createUiTranslator, type UiLanguage } from '../i18n/translate';
import type { ToastRequest } from '../lib/toasts';
import { EXPORT_NOTICE_FLAG, ExportFlow, PANDOC_INSTALL_URL, type ExportFlowEnv, type ExportRendering } from './exportFlow';

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return { getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) };
}

function pandocStatus(available: boolean, message?: string): PandocStatus {
  return { available, installUrl: PANDOC_INSTALL_URL, path: 'pandoc', ...(message === undefined ? {} : { message }) };
}

function setUp(
  options: {
    acknowledged?: boolean;
    pandoc?: PandocStatus;
    exportResult?: () => Promise<MarkdownExportAnswer>;
    savePath?: string | null;
    language?: UiLanguage;
  } = {},
) {
  const toasts: ToastRequest[] = [];
  const rendering: ExportRendering = {
    prepareMarkdownForPandoc: vi.fn(async (markdown: string) => ({
      markdown: `prepared ${markdown}`,
      assets: [{ relativePath: 'mendrel-export-assets/mermaid-1.png', dataUrl: 'data:image/png;base64,AA' }],
    })),
    captureExportHtml: vi.fn(async () => '<p>Body</p>'),
    buildExportDocument: vi.fn((body: string, title: string, theme: string) => `${theme}|${title}|${body}`),
    captureExportImage: vi.fn(async () => 'data:image/png;base64,PNG'),
  };
  const bridge = {
    workspace: {
      selectExportPath: vi.fn(async (_format: string, _name: string) =>
        options.savePath === undefined ? '/out/chosen' : options.savePath,
      ),
      exportMarkdown: vi.fn(options.exportResult ?? (async () => ({ filePath: '/real/out/chosen', format: 'x' }))),
      checkPandoc: vi.fn(async () => options.pandoc ?? pandocStatus(true)),
      resolveAsset: vi.fn(),
      fetchExportMedium: vi.fn(),
    },
    app: { revealPath: vi.fn(async () => null) },
  };
  const openExternalLink = vi.fn();
  const env: ExportFlowEnv = {
    bridge,
    toast: (toast) => void toasts.push(toast),
    t: createUiTranslator(options.language ?? 'zh-CN'),
    flushActiveMarkdown: () => ({ path: '/w/report.final.md', name: 'report.final.md', markdown: '# R' }),
    theme: () => 'dark',
    openExternalLink,
    closeMenus: vi.fn(),
    rendering: async () => rendering,
    storage: memoryStorage(options.acknowledged === false ? {} : { [EXPORT_NOTICE_FLAG]: 'true' }),
  };
  const flow = new ExportFlow(env);
  return { flow, env, bridge, rendering, toasts, openExternalLink };
}

describe('the export flow', () => {
  test('each format sends its request; the status ends as success with the written file', async () => {
    const { flow, bridge, toasts } = setUp();
    const statuses: unknown[] = [];
    flow.subscribe(() => statuses.push(flow.getState().status?.status ?? null));
    const common = { documentPath: '/w/report.final.md', filePath: '/out/chosen', title: 'report.final' };
    const cases: [string, Record<string, unknown>][] = [
      ['pdf', { format: 'pdf', markdown: '# R', html: 'dark|report.final|<p>Body</p>' }],
      ['html', { format: 'html', markdown: '# R', html: 'dark|report.final|<p>Body</p>' }],
      ['epub', { format: 'epub', markdown: '# R', html: 'dark|report.final|<p>Body</p>' }],
      ['image', { format: 'image', markdown: '# R', imageDataUrl: 'data:image/png;base64,PNG' }],
      [
        'docx',
        {
          format: 'docx',
          markdown: 'prepared # R',
          generatedAssets: [{ relativePath: 'mendrel-export-assets/mermaid-1.png', dataUrl: 'data:image/png;base64,AA' }],
        },
      ],
    ];
    for (const [format, request] of cases) {
      await flow.exportActiveDocument(format);
      expect(bridge.workspace.exportMarkdown).toHaveBeenLastCalledWith({ ...common, ...request });
    }
    expect(bridge.workspace.selectExportPath.mock.calls.map((call) => call[1])).toEqual([
      'report.final.pdf',
      'report.final.html',
      'report.final.epub',
      'report.final.png',
      'report.final.docx',
    ]);
    expect(flow.getState()).toEqual({
      exportingFormat: null,
      status: { documentPath: '/w/report.final.md', filePath: '/real/out/chosen', status: 'success' },
    });
    expect(statuses.slice(0, 2)).toEqual(['exporting', 'success']);
    expect(toasts.at(-1)).toEqual({ type: 'success', title: 'Export Complete', description: '/real/out/chosen' });
    await flow.revealLastExport();
    expect(bridge.app.revealPath).toHaveBeenCalledWith('/real/out/chosen');
  });

  test('media the file was made without are named in the notice', async () => {
    const { flow, toasts } = setUp({
      exportResult: async () => ({ filePath: '/out/doc.docx', format: 'docx', mediaLeftOut: ['/home/u/.ssh/id', 'http://10.0.0.1/a.png'] }),
    });
    await flow.exportActiveDocument('docx');
    expect(toasts.at(-1)?.title).toBe('Export Complete');
    expect(toasts.at(-1)?.description).toMatch(/^\/out\/doc\.docx\nMedia left out .*: \/home\/u\/\.ssh\/id, http:\/\/10\.0\.0\.1\/a\.png$/);
  });

  test('the first export shows only the notice; continuing stores the flag and exports', async () => {
    const { flow, env, bridge, toasts, openExternalLink } = setUp({ acknowledged: false });
    await flow.exportActiveDocument('html');
    expect(bridge.workspace.selectExportPath).not.toHaveBeenCalled();
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({ title: '导出说明', durationMs: 0 });
    expect(toasts[0]!.description).toMatch(/^导出会在你的电脑本地完成。.*Pandoc 是第三方开源软件.* PDF、HTML、图像不需要 Pandoc。$/);
    const [proceed, download, cancel] = toasts[0]!.actions!;
    expect([proceed!.label, download!.label, cancel!.label]).toEqual(['继续导出', '下载 Pandoc', '取消导出']);
    download!.onClick();
    expect(openExternalLink).toHaveBeenCalledWith(PANDOC_INSTALL_URL);
    cancel!.onClick();
    expect(bridge.workspace.selectExportPath).not.toHaveBeenCalled();
    proceed!.onClick();
    await vi.waitFor(() => expect(bridge.workspace.exportMarkdown).toHaveBeenCalledTimes(1));
    expect(env.storage!.getItem(EXPORT_NOTICE_FLAG)).toBe('true');
  });

  test('the notices follow the interface language', async () => {
    const { flow, toasts } = setUp({ acknowledged: false, language: 'en', pandoc: pandocStatus(false, 'Pandoc was not found.') });
    await flow.exportActiveDocument('image');
    expect(toasts[0]).toMatchObject({ title: 'About Exporting' });
    expect(toasts[0]!.description).toMatch(/^Exports are made locally on your computer\..*Pandoc is third-party open-source software/);
    expect(toasts[0]!.actions!.map((action) => action.label)).toEqual(['Continue Export', 'Download Pandoc', 'Cancel Export']);
    const pandoc = setUp({ language: 'en', pandoc: pandocStatus(false, 'Pandoc was not found.') });
    await pandoc.flow.exportActiveDocument('docx');
    expect(pandoc.toasts[0]!.title).toBe('Pandoc Required');
    expect(pandoc.toasts[0]!.description).toMatch(/^Word \(\.docx\) export uses the Pandoc.* Pandoc was not found\. PDF, HTML/);
    expect(pandoc.toasts[0]!.actions!.map((action) => action.label)).toEqual(['Download Pandoc', 'Check Again', 'Cancel Export']);
  });

  test.each([
    ['unavailable', pandocStatus(false, 'Pandoc was not found.'), 'Pandoc was not found.'],
    ['check rejected', new Error('channel closed'), 'channel closed'],
  ])('pandoc %s: the pandoc notice, nothing exported', async (_, pandoc, detail) => {
    const { flow, bridge, toasts } = setUp(pandoc instanceof Error ? {} : { pandoc });
    if (pandoc instanceof Error) bridge.workspace.checkPandoc.mockRejectedValueOnce(pandoc);
    await flow.exportActiveDocument('latex');
    expect(bridge.workspace.selectExportPath).not.toHaveBeenCalled();
    expect(toasts[0]).toMatchObject({ title: '需要本机 Pandoc', durationMs: 0 });
    expect(toasts[0]!.description).toBe(
      `LaTeX 导出需要调用你电脑上安装的 Pandoc。Mendrel 不提供云转换服务，也不会自动下载 Pandoc。Pandoc 是第三方开源软件，使用前请确认并遵守 Pandoc 及其依赖的许可证和相关条款。 ${detail} PDF、HTML、图像仍可直接导出。`,
    );
    expect(toasts[0]!.actions!.map((action) => action.label)).toEqual(['下载 Pandoc', '重新检查', '取消导出']);
    bridge.workspace.checkPandoc.mockResolvedValue(pandocStatus(true));
    toasts[0]!.actions![1]!.onClick();
    await vi.waitFor(() => expect(bridge.workspace.exportMarkdown).toHaveBeenCalledTimes(1));
  });

  test('formats without pandoc never ask for it', async () => {
    const { flow, bridge } = setUp({ pandoc: pandocStatus(false, 'x') });
    for (const format of ['pdf', 'html', 'image']) await flow.exportActiveDocument(format);
    expect(bridge.workspace.checkPandoc).not.toHaveBeenCalled();
    expect(bridge.workspace.exportMarkdown).toHaveBeenCalledTimes(3);
  });

  test('a cancelled dialog shows nothing and sets no status', async () => {
    const { flow, bridge, toasts } = setUp({ savePath: null });
    await flow.exportActiveDocument('pdf');
    expect(toasts).toEqual([]);
    expect(bridge.workspace.exportMarkdown).not.toHaveBeenCalled();
    expect(flow.getState()).toEqual({ exportingFormat: null, status: null });
  });

  test.each([
    ['Export folder does not exist.', { title: 'Export Failed', description: 'Export folder does not exist.' }],
    ['Pandoc EPUB export failed. boom Install Pandoc from x and ensure it is available on PATH.', { title: '需要本机 Pandoc' }],
  ])('a failure clears the status: %s', async (error, shown) => {
    const { flow, toasts } = setUp({ exportResult: () => Promise.reject(error) });
    await flow.exportActiveDocument('epub');
    expect(toasts.at(-1)).toMatchObject(shown);
    expect(flow.getState()).toEqual({ exportingFormat: null, status: null });
  });

  test('no bridge and no document each say so', async () => {
    const { flow, env, toasts } = setUp();
    env.flushActiveMarkdown = () => null;
    await flow.exportActiveDocument('pdf');
    const bare = new ExportFlow({ ...env, bridge: null });
    await bare.exportActiveDocument('pdf');
    expect(toasts.map((toast) => [toast.title, toast.description])).toEqual([
      ['Nothing to Export', 'Open a markdown file before exporting.'],
      ['Export Unavailable', 'The desktop export bridge is not available.'],
    ]);
  });

  test('a reveal that fails says so', async () => {
    const { flow, bridge, toasts } = setUp();
    await flow.exportActiveDocument('pdf');
    bridge.app.revealPath.mockRejectedValueOnce('No such file');
    await flow.revealLastExport();
    expect(toasts.at(-1)).toEqual({
      type: 'info',
      title: 'Open Export Failed',
      description: 'Mendrel could not reveal the exported file.',
    });
  });
});
