// Counts of a loaded asset list, as the sidebar shows them: all assets,
// favourites, and the assets per kind, per colour family and per containing
// folder. They are kept per list, so that a list of 300,000 assets is never
// counted in one task: the list a stream delivers is counted run by run as
// it grows, a list from elsewhere in slices before it is shown, and a list
// made from another by replacing a few records takes that one's counts with
// just those records taken out and put in.
import { STEPS_FOLLOWED, replacedStep } from "./sharing";
import { sliceClock } from "./slicedSort";
import type { Asset } from "./types";

export interface ListCounts {
  all: number;
  favorite: number;
  byKind: ReadonlyMap<string, number>;
  /** Colour families that are set; "unknown" is left out. */
  byFamily: ReadonlyMap<string, number>;
  /** Assets directly inside each folder, by its path; assets at the root count nowhere. */
  byFolder: ReadonlyMap<string, number>;
}

/** The folder holding a relative path, or null at the root. */
export function folderOf(relPath: string): string | null {
  const slash = relPath.lastIndexOf("/");
  return slash <= 0 ? null : relPath.slice(0, slash);
}

function bump(m: Map<string, number>, key: string, by: number): void {
  const n = (m.get(key) ?? 0) + by;
  if (n === 0) m.delete(key);
  else m.set(key, n);
}

/** Counts being built: the first `counted` records of a list. */
class Tally {
  counted = 0;
  favorite = 0;
  byKind = new Map<string, number>();
  byFamily = new Map<string, number>();
  byFolder = new Map<string, number>();
  done: ListCounts | null = null;

  add(a: Asset, by: number, folders = true): void {
    if (a.favorite) this.favorite += by;
    bump(this.byKind, a.kind, by);
    const fam = a.color_family;
    if (fam && fam !== "unknown") bump(this.byFamily, fam, by);
    if (!folders) return;
    const dir = folderOf(a.rel_path);
    if (dir !== null) bump(this.byFolder, dir, by);
  }

  /** Counts the records of `list` past those counted; at most `upTo`. */
  extend(list: readonly Asset[], upTo = list.length): void {
    for (let i = this.counted; i < upTo; i++) this.add(list[i], 1);
    this.counted = upTo;
  }

  /** Ready to count more: counts already handed out keep their maps. */
  reopen(): void {
    if (!this.done) return;
    this.done = null;
    this.byKind = new Map(this.byKind);
    this.byFamily = new Map(this.byFamily);
    this.byFolder = new Map(this.byFolder);
  }

  finish(): ListCounts {
    this.done ??= {
      all: this.counted,
      favorite: this.favorite,
      byKind: this.byKind,
      byFamily: this.byFamily,
      byFolder: this.byFolder,
    };
    return this.done;
  }
}

// Counts of each list, kept while the list is current. A list is never
// changed once shown; only the array a stream fills grows, at its end.
const tallies = new WeakMap<readonly Asset[], Tally>();

function tallyOf(list: readonly Asset[]): Tally {
  let t = tallies.get(list);
  if (!t) {
    t = new Tally();
    tallies.set(list, t);
  }
  return t;
}

/** The counts of a list: those kept, or else counted now. */
export function listCounts(list: readonly Asset[]): ListCounts {
  const kept = tallies.get(list);
  if (kept?.done && kept.counted === list.length) return kept.done;
  if (!kept) {
    const c = carried(list);
    if (c) {
      tallies.set(list, c);
      return c.finish();
    }
  }
  const t = tallyOf(list);
  t.reopen();
  t.extend(list);
  return t.finish();
}

/** Counts the records a growing list (a stream being read) took since the last call. */
export function countArrived(list: readonly Asset[]): void {
  const t = tallyOf(list);
  if (t.counted < list.length) {
    t.reopen();
    t.extend(list);
  }
}

/** Records counted at a time between two clock reads. */
const STEP = 4096;

/** Counts the list in slices, so that `listCounts` then answers at once; null when they are kept already. */
export function prepareListCounts(list: readonly Asset[]): Promise<void> | null {
  const t = tallyOf(list);
  if (t.counted === list.length) return null;
  return (async () => {
    const tick = sliceClock();
    t.reopen();
    while (t.counted < list.length) {
      t.extend(list, Math.min(list.length, t.counted + STEP));
      await tick();
    }
  })();
}

/** `next`, a copy of `prev` record by record (equal values), takes prev's counts. */
export function shareListCounts(prev: readonly Asset[], next: readonly Asset[]): void {
  const t = tallies.get(prev);
  if (prev !== next && t && t.counted === prev.length && prev.length === next.length && !tallies.has(next)) {
    tallies.set(next, t);
  }
}

/**
 * The counts of `list` from those kept for a list it was made from by
 * replacing a few records (noted where the store makes it): the replaced
 * records are taken out and their new ones put in. The folder counts stay
 * the same object while no replaced record changed its folder. Null when no
 * such list with kept counts is found.
 */
function carried(list: readonly Asset[]): Tally | null {
  const chain: ReadonlyMap<Asset, Asset | null>[] = [];
  let at: readonly Asset[] = list;
  let from: Tally | undefined;
  for (;;) {
    const step = chain.length < STEPS_FOLLOWED ? replacedStep(at) : null;
    if (!step) return null;
    chain.push(step.replaced);
    at = step.prev;
    from = tallies.get(at);
    if (from && from.counted === at.length) break;
  }
  let t = from;
  for (let k = chain.length - 1; k >= 0; k--) {
    const replaced = chain[k];
    let added = 0;
    let foldersMoved = false;
    for (const [o, n] of replaced) {
      if (n) added++;
      if (!n || folderOf(o.rel_path) !== folderOf(n.rel_path)) foldersMoved = true;
    }
    const c = new Tally();
    c.counted = t.counted - replaced.size + added;
    c.favorite = t.favorite;
    c.byKind = new Map(t.byKind);
    c.byFamily = new Map(t.byFamily);
    c.byFolder = foldersMoved ? new Map(t.byFolder) : t.byFolder;
    for (const [o, n] of replaced) {
      c.add(o, -1, foldersMoved);
      if (n) c.add(n, 1, foldersMoved);
    }
    t = c;
  }
  return t.counted === list.length ? t : null;
}
