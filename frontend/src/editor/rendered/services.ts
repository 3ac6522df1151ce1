// What the rendered editor needs from its owner: the extensions and the pieces they build share it.
import type { MendrelBridge } from '../../bridge';

export interface EditorToast {
  type: 'info' | 'success';
  title: string;
  description: string;
}

/** What media intake needs of the native side. */
export type MediaBridge = Pick<MendrelBridge['workspace'], 'saveAsset' | 'importAssetFromPath' | 'resolveAsset'>;

/** What the editor needs from its owner besides the document. */
export interface EditorServices {
  filePath: string;
  /** The UI language's text for a key, when the owner has a language table. */
  translate?: (key: string) => string;
  onToast?: (toast: EditorToast) => void;
  onOpenExternalLink?: (url: string) => void;
  /** Stores pasted and dropped media beside the document and resolves the references it holds. */
  media?: MediaBridge;
}
