/**
 * One setting the native side stores. A change is shown and mirrored at once, then saved; a save
 * the native side refuses shows and mirrors the stored value again and says so.
 */
export class StoredSetting<T> {
  private stored: T;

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
    this.show(value);
    try {
      this.mirror(value);
    } catch {
      return false;
    }
    try {
      await this.save(value);
    } catch {
      this.show(this.stored);
      try {
        this.mirror(this.stored);
      } catch {
        // The stored value is shown; a mirror that cannot be written changes nothing more.
      }
      this.onRefused();
      return false;
    }
    this.stored = value;
    return true;
  }
}
