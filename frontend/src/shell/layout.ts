// Shell constants and the small pure rules behind the sidebar and the status bar.

export const SIDEBAR_DEFAULT_WIDTH = 300;
export const SIDEBAR_MIN_WIDTH = 148;
export const SIDEBAR_MAX_WIDTH = 420;
export const SIDEBAR_COMPACT_BELOW = 292;
export const SIDEBAR_KEY_STEP = 16;
/** The sidebar's version view is switched off in this version; its panel and actions are complete. */
export const showVersionPanel = false;

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

/** The new width for a key on the resize handle, or null for keys that pass. */
export function sidebarWidthForKey(key: string, width: number): number | null {
  switch (key) {
    case 'ArrowRight':
      return clampSidebarWidth(width + SIDEBAR_KEY_STEP);
    case 'ArrowLeft':
      return clampSidebarWidth(width - SIDEBAR_KEY_STEP);
    case 'Home':
      return SIDEBAR_MIN_WIDTH;
    case 'End':
      return SIDEBAR_MAX_WIDTH;
    default:
      return null;
  }
}
