import type { Platform } from './types';

interface NavigatorLike {
  platform?: string;
  userAgent?: string;
}

/** The platform text from the navigator; a navigator naming no known system counts as "win32". */
export function detectPlatform(nav: NavigatorLike | undefined = globalThis.navigator): Platform {
  const platform = (nav?.platform ?? '').toLowerCase();
  const agent = (nav?.userAgent ?? '').toLowerCase();
  if (platform.includes('mac') || agent.includes('mac os')) return 'darwin';
  if (platform.includes('win') || agent.includes('windows')) return 'win32';
  if (platform.includes('linux') || agent.includes('linux')) return 'linux';
  return 'win32';
}
