// AI answers in a document edited as Markdown follow each edit through the source editor's own
// replacements, so a keystroke costs the number of answers rather than the length of the text.
// The tab's provenance fields hash and write out the whole text: they are brought up to date
// once the edits pause, and before anything reads them (`settle`).
import { followReplacements, type ProvenanceRange, type TextReplacement } from '../agent/provenanceRanges';
import { buildProvenanceSnapshot, parseProvenanceSnapshot, type DocJson } from '../agent/provenanceSnapshot';
import type { ProvenanceFields } from './tabs';

/** Edits pause this long before the tab's fields are written. */
export const SETTLE_DELAY_MS = 150;

interface Followed {
  ranges: ProvenanceRange[];
  markSnapshot: DocJson | null;
}

export interface SourceProvenanceHost {
  /** The tab's provenance fields and its text, or null once it is closed. */
  tab(path: string): (ProvenanceFields & { text: string }) | null;
  /** Writes the fields of the tab's text. */
  store(path: string, provenance: ProvenanceFields): void;
}

export class SourceProvenance {
  private readonly followed = new Map<string, Followed>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  // The last snapshot read, by its text: a document without answers in this form is read once.
  private lastRead: { json: string | null; followed: Followed | null } = { json: null, followed: null };

  constructor(private readonly host: SourceProvenanceHost) {}

  /** Takes in replacements the source editor made in the tab's text. */
  follow(path: string, tab: ProvenanceFields, replacements: readonly TextReplacement[]): void {
    const current = this.followed.get(path) ?? this.read(tab.provenanceSnapshotJson);
    if (!current) return;
    this.followed.set(path, { ...current, ranges: followReplacements(current.ranges, replacements) });
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.settleAll(), SETTLE_DELAY_MS);
  }

  /** Writes the tab's fields for the edits followed so far. */
  settle(path: string): void {
    const followed = this.followed.get(path);
    if (!followed) return;
    this.followed.delete(path);
    const tab = this.host.tab(path);
    if (tab) this.host.store(path, buildProvenanceSnapshot(tab.text, followed.ranges, null, followed.markSnapshot));
  }

  /** Forgets what was followed: the tab's fields are replaced from elsewhere. */
  forget(path: string): void {
    this.followed.delete(path);
  }

  private settleAll(): void {
    this.timer = null;
    for (const path of [...this.followed.keys()]) this.settle(path);
  }

  private read(json: string | null): Followed | null {
    if (json !== this.lastRead.json) {
      const parsed = parseProvenanceSnapshot(json);
      const followed = parsed?.version === 2 ? { ranges: parsed.ranges, markSnapshot: parsed.snapshot ?? parsed.markSnapshot } : null;
      this.lastRead = { json, followed };
    }
    return this.lastRead.followed;
  }
}
