/**
 * One setting the native side stores. A change is shown and mirrored at once, then saved; a save
 * the native side refuses shows and mirrors the stored value again and says so. Changes can
 * overlap: only the latest one decides what is shown, and an earlier save never outlives a later.
 */
export class StoredSetting<T> {
  private stored: T;
  private latestChange = 0;
  private storedChange = 0;

  constructor(
    initial: T,
    private readonly show: (value: T) => void,
    private readonly mirror: (value: T) => void,
    private readonly save: (value: T) => Promise<unknown>,
    private readonly onRefused: () => void,
  ) {
    this.stored = initial;
  }

  /** The value the native side holds, shown without a mirror or a save: the start-up load. */
  load(value: T): void {
    this.stored = value;
    this.show(value);
  }

  /** Answers whether the value was stored. A mirror that throws ends the change before the save. */
  async change(value: T): Promise<boolean> {
    const change = ++this.latestChange;
    this.show(value);
    try {
      this.mirror(value);
    } catch {
      return false;
    }
    try {
      await this.save(value);
    } catch {
      // A later change still shows its own value, and its save decides what stays.
      if (change === this.latestChange) this.showStored();
      this.onRefused();
      return false;
    }
    if (change > this.storedChange) {
      this.stored = value;
      this.storedChange = change;
    }
    return true;
  }

  private showStored(): void {
    this.show(this.stored);
    try {
      this.mirror(this.stored);
    } catch {
      // The stored value is shown; a mirror that cannot be written changes nothing more.
    }
  }
}
