// References judged as the engine reads them: by the scheme of the parsed URL, never by a prefix
// of the text, since the URL parser drops tabs, line breaks and leading control characters
// ("java\tscript:" is a javascript: URL).

/** The scheme of an absolute URL (lower case, without ":"); null for a relative or unreadable reference. */
export function urlScheme(reference: string): string | null {
  try {
    return new URL(reference).protocol.slice(0, -1);
  } catch {
    return null;
  }
}

/** Whether following the reference would run script in the page. */
export function isScriptUrl(reference: string): boolean {
  return urlScheme(reference) === 'javascript';
}

// An https page is of another origin than ours, so it may run its own scripts in its own origin.
const REMOTE_FRAME_SANDBOX = 'allow-scripts allow-same-origin allow-popups allow-presentation';

/** The sandbox of a frame showing `address`: scripts in its own origin for an https page only. */
export function frameSandbox(address: string | null): string {
  return address !== null && urlScheme(address) === 'https' ? REMOTE_FRAME_SANDBOX : '';
}

/**
 * The address a frame may load: an absolute URL that runs no script here. A relative reference
 * would load against the app's own origin, so it loads nothing.
 */
export function frameAddress(reference: string | null | undefined): string | null {
  if (reference == null) return null;
  const scheme = urlScheme(reference);
  return scheme === null || scheme === 'javascript' ? null : reference;
}
