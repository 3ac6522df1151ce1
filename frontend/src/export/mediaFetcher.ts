// Media bytes for an export, as data URLs: each reference fetched once per export,
// every one at the same time; a failure is not kept, so the next export tries again.
// The page itself reads only what it holds (blob and data URLs) and the application's
// own asset URLs; a file is read through the workspace's asset rules, and a web address
// through the desktop side, which connects only to addresses on the public internet.
import type { MendrelBridge } from '../bridge';
import { readAsDataUrl } from '../lib/dataUrl';
import { type MediaFetcher } from './exportDom';

type Workspace = MendrelBridge['workspace'];

/** The desktop side's media lookups; null without the desktop bridge. */
export type MediaSources = Pick<Workspace, 'resolveAsset' | 'fetchExportMedium'> | null;

const HELD_BY_THE_PAGE = /^(?:blob:|data:|mendrel-asset:)/i;
const WEB_ADDRESS = /^https?:\/\//i;
const FILE_URL = /^file:\/\//i;

async function fetchHeld(address: string): Promise<string | null> {
  const response = await fetch(address);
  if (!response.ok) return null;
  const blob = await response.blob();
  return blob.size === 0 ? null : await readAsDataUrl(blob);
}

/** A file URL's local path, or the reference itself when it is none. */
function assetPathOf(reference: string): string {
  if (!FILE_URL.test(reference)) return reference;
  try {
    return decodeURIComponent(new URL(reference).pathname);
  } catch {
    return reference;
  }
}

async function fetchDataUrl(reference: string, documentPath: string, sources: MediaSources): Promise<string | null> {
  try {
    if (HELD_BY_THE_PAGE.test(reference)) return await fetchHeld(reference);
    // Without the desktop side only a relative reference is read, from the page's own origin.
    if (!sources) return WEB_ADDRESS.test(reference) || FILE_URL.test(reference) ? null : await fetchHeld(reference);
    if (WEB_ADDRESS.test(reference)) return (await sources.fetchExportMedium(reference)).dataUrl;
    const resolved = (await sources.resolveAsset(documentPath, assetPathOf(reference))).url;
    if (HELD_BY_THE_PAGE.test(resolved)) return await fetchHeld(resolved);
    return WEB_ADDRESS.test(resolved) ? (await sources.fetchExportMedium(resolved)).dataUrl : null;
  } catch {
    return null;
  }
}

/** A fetcher for one export. */
export function createMediaFetcher(sources: MediaSources): MediaFetcher {
  const pending = new Map<string, Promise<string | null>>();
  return (documentPath, reference) => {
    const key = `${documentPath}\n${reference}`;
    let result = pending.get(key);
    if (!result) {
      result = fetchDataUrl(reference, documentPath, sources);
      pending.set(key, result);
    }
    return result;
  };
}
