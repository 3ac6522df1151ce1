// Records exchanged with the native side, by their JSON field names.

export type Platform = 'darwin' | 'win32' | 'linux';
export type Theme = 'light' | 'dark';
export type Density = 'comfortable' | 'compact' | 'spacious';
export type LanguageSetting = 'system' | 'en' | 'zh-CN';
export type MotionSetting = 'system' | 'full' | 'reduced';

export interface AppearanceSettings {
  density: Density;
  language: LanguageSetting;
  motion: MotionSetting;
}

export interface ImportedEditorFont {
  id: string;
  fileName: string;
  fontFamily: string;
  importedAt: number;
  name: string;
  path: string;
}

export interface TypographySettings {
  editorFontFamily: string;
  editorFontSize: number;
  editorLetterSpacing: number;
  editorLineHeight: number;
  editorSafeAreaRatio: number;
  importedFonts: ImportedEditorFont[];
}

export interface ShortcutSettings {
  focusMendrel: string;
  newBlankFile: string;
  openAiPanel: string;
  redo: string;
  toggleSourceMode: string;
  undo: string;
}

export interface AiModelConfig {
  baseUrl: string;
  apiKey: string;
  model: string;
  contextWindow: number;
}

export type UpdateState = 'idle' | 'checking' | 'current' | 'available' | 'unavailable' | 'downloading' | 'downloaded';

export interface UpdateStatus {
  status: UpdateState | string;
  latestVersion: string | null;
  currentVersion: string;
  updatePercent: number | null;
  errorMessage: string | null;
  releaseUrl: string | null;
  hasUpdate?: boolean;
}

export interface AboutInfo {
  githubUrl: string;
  license: string;
  logoDataUrl: string;
  name: string;
  version: string;
}

export interface OpenSourceComponent {
  name: string;
  version: string;
  license: string;
  repositoryUrl: string;
  homepage: string;
}

export interface WorkspaceNode {
  id: string;
  name: string;
  type: 'file' | 'folder';
  source: 'filesystem' | 'database';
  path: string;
  relativePath: string;
  workspaceFolderId: string;
  children?: WorkspaceNode[];
}

export interface WorkspaceSnapshot {
  folders: unknown[];
  tree: WorkspaceNode[];
  totalMarkdownFiles: number;
}

export interface ClipboardImage {
  width: number;
  height: number;
  rgba: number[];
}

export interface ClipboardContent {
  text: string | null;
  image: ClipboardImage | null;
}

export interface AssetPayload {
  fileName: string;
  mimeType: string;
  data: Uint8Array | ArrayBuffer | number[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** An edge or corner of the window, from which the window manager resizes it. */
export type WindowEdge = 'north' | 'south' | 'east' | 'west' | 'north-east' | 'north-west' | 'south-east' | 'south-west';

export type Unsubscribe = () => void;
