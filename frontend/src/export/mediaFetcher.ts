// Media bytes for an export, as data URLs: each reference fetched once per export,
// every one at the same time; a failure is not kept, so the next export tries again.
import type { MendrelBridge } from '../bridge';
import { isAssetUrl, type MediaFetcher } from './exportDom';

type ResolveAsset = MendrelBridge['workspace']['resolveAsset'];

const FETCHED_AS_WRITTEN = /^(?:blob:|data:|https?:\/\/|file:\/\/)/i;

async function readAsDataUrl(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  // In slices: one call with millions of arguments overflows the stack.
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return `data:${blob.type || 'application/octet-stream'};base64,${btoa(binary)}`;
}

async function fetchAddress(reference: string, documentPath: string, resolveAsset: ResolveAsset | null): Promise<string> {
  if (!resolveAsset || isAssetUrl(reference) || FETCHED_AS_WRITTEN.test(reference)) return reference;
  try {
    const resolved = await resolveAsset(documentPath, reference);
    return resolved.url || reference;
  } catch {
    return reference;
  }
}

async function fetchDataUrl(reference: string, documentPath: string, resolveAsset: ResolveAsset | null): Promise<string | null> {
  try {
    const response = await fetch(await fetchAddress(reference, documentPath, resolveAsset));
    if (!response.ok) return null;
    const blob = await response.blob();
    return blob.size === 0 ? null : await readAsDataUrl(blob);
  } catch {
    return null;
  }
}

/** A fetcher for one export; `resolveAsset` is null without the desktop bridge. */
export function createMediaFetcher(resolveAsset: ResolveAsset | null): MediaFetcher {
  const pending = new Map<string, Promise<string | null>>();
  return (documentPath, reference) => {
    const key = `${documentPath}\n${reference}`;
    let result = pending.get(key);
    if (!result) {
      result = fetchDataUrl(reference, documentPath, resolveAsset);
      pending.set(key, result);
    }
    return result;
  };
}
