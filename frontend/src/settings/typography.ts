import type { TypographySettings } from '../bridge/types';
import { writeTypography } from './apply';
import { mirrorTypography } from './mirrors';
import { DEFAULT_TYPOGRAPHY, normalizeTypography } from './normalize';

export const TYPOGRAPHY_SAVE_DELAY_MS = 220;

/**
 * Holds the current typography record outside React so that quick successive changes merge
 * into each other before a render, and sends one save after changes pause.
 */
export class TypographyController {
  private current: TypographySettings = DEFAULT_TYPOGRAPHY;
  /** The record the native side last accepted or answered, to return to when a save is refused. */
  private stored: TypographySettings = DEFAULT_TYPOGRAPHY;
  private waiting: { record: TypographySettings; timer: ReturnType<typeof setTimeout> } | null = null;

  constructor(
    private readonly save: (settings: TypographySettings) => Promise<unknown>,
    private readonly onApplied: (settings: TypographySettings) => void,
    private readonly onSaveRefused: (error: unknown) => void,
    private readonly write: (settings: TypographySettings) => TypographySettings = writeTypography,
    private readonly mirror: (settings: TypographySettings) => void = mirrorTypography,
  ) {}

  get value(): TypographySettings {
    return this.current;
  }

  /** Applies a record without mirrors or a save: the start-up load. */
  load(record: Partial<TypographySettings>): TypographySettings {
    this.show(record);
    this.stored = this.current;
    return this.current;
  }

  /** Applies and mirrors a whole record, saving nothing: the font commands' answers. */
  apply(record: Partial<TypographySettings>): TypographySettings {
    this.load(record);
    this.mirror(this.current);
    return this.current;
  }

  private show(record: Partial<TypographySettings>): void {
    this.current = this.write(normalizeTypography(record));
    this.onApplied(this.current);
  }

  /** Merges one change, applies it at once and saves the whole record 220 ms after the last change. */
  change(partial: Partial<TypographySettings>): TypographySettings {
    this.show({ ...this.current, ...partial });
    const applied = this.current;
    this.mirror(applied);
    this.dropWaitingSave();
    const timer = setTimeout(() => {
      const record = this.waiting?.record;
      this.waiting = null;
      if (record) this.send(record);
    }, TYPOGRAPHY_SAVE_DELAY_MS);
    this.waiting = { record: applied, timer };
    return applied;
  }

  private send(record: TypographySettings): void {
    this.save(record).then(
      () => {
        this.stored = record;
      },
      (error: unknown) => {
        // Only a refusal of what is still shown returns the controls to the stored record.
        if (this.current === record && !this.waiting) {
          this.show(this.stored);
          this.mirror(this.stored);
        }
        this.onSaveRefused(error);
      },
    );
  }

  dropWaitingSave(): void {
    if (this.waiting) clearTimeout(this.waiting.timer);
    this.waiting = null;
  }
}
