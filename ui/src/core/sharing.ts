// Structural sharing between a reload's reply and what the store held: every
// part of the new value that equals the old one is replaced by the old one,
// so unchanged records keep their identity and views that compare by
// identity skip them. The result always equals the new value.
import { yieldToPage } from "../jsonReply";

/** Deep equality of two JSON values (member order aside). */
export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!jsonEqual(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let count = 0;
  for (const k in y) {
    count++;
    const u = x[k];
    const v = y[k];
    if (u !== v && (u === undefined || !jsonEqual(u, v))) return false;
  }
  for (const _ in x) count--;
  return count === 0;
}

/** `next`, with each part deep-equal to the same part of `prev` taken from `prev`. */
export function shareJson<T>(prev: T, next: T): T {
  if (jsonEqual(prev, next)) return prev;
  if (typeof prev !== "object" || typeof next !== "object" || prev === null || next === null) return next;
  if (Array.isArray(prev) !== Array.isArray(next)) return next;
  if (Array.isArray(next)) {
    const p = prev as unknown as unknown[];
    let same = p.length === next.length;
    const out = next.map((v, i) => {
      const s = i < p.length ? shareJson(p[i], v) : v;
      if (s !== p[i]) same = false;
      return s;
    });
    return (same ? prev : out) as T;
  }
  const p = prev as Record<string, unknown>;
  const n = next as Record<string, unknown>;
  const keys = Object.keys(n);
  let same = keys.length === Object.keys(p).length;
  const out: Record<string, unknown> = {};
  for (const k of keys) {
    const s = k in p ? shareJson(p[k], n[k]) : n[k];
    if (s !== p[k]) same = false;
    out[k] = s;
  }
  return (same ? prev : out) as T;
}

/** Records per slice between two clock reads. */
const STEP = 2000;
const SLICE_MS = 8;

/**
 * A record list shared with the previous one by id: `prev` itself when
 * nothing changed, else a new list in `next`'s order whose unchanged records
 * are `prev`'s objects. Works in slices so long lists never block the page.
 */
// Index by id of a record list, kept while the list is current and handed on
// to a list with the same ids in the same places.
const indexCache = new WeakMap<readonly { id: string }[], Map<string, number>>();

/** Position of each id in the list. */
export function idIndex(list: readonly { id: string }[]): Map<string, number> {
  let index = indexCache.get(list);
  if (!index) {
    index = new Map();
    for (let i = 0; i < list.length; i++) index.set(list[i].id, i);
    indexCache.set(list, index);
  }
  return index;
}

// Positions of ids looked up in a list (-1: not in it), kept while the list
// is current: the few ids of a change are looked up again by every step of
// it (the edit shown, the rows read back, the views), and a list is never
// changed in place, so what one pass found stays true.
const foundCache = new WeakMap<readonly { id: string }[], Map<string, number>>();
/** Ids whose positions are kept per list; beyond it the oldest are dropped. */
const FOUND_KEPT = 4096;

/**
 * Position of each of the ids found in the list: from the kept index, or
 * else from the positions found before and one pass over the list for the
 * rest, so that a change of a few records never builds an index of the
 * whole list.
 */
export function positionsOf(list: readonly { id: string }[], ids: Iterable<string>): Map<string, number> {
  const out = new Map<string, number>();
  const index = indexCache.get(list);
  if (index) {
    for (const id of ids) {
      const i = index.get(id);
      if (i !== undefined) out.set(id, i);
    }
    return out;
  }
  let found = foundCache.get(list);
  if (!found) {
    found = new Map();
    foundCache.set(list, found);
  }
  const wanted = new Set<string>();
  for (const id of ids) {
    const i = found.get(id);
    if (i === undefined) wanted.add(id);
    else if (i >= 0) out.set(id, i);
  }
  if (wanted.size === 0) return out;
  const isWanted = memberTest(wanted);
  let left = wanted.size;
  for (let i = 0; i < list.length && left > 0; i++) {
    const id = list[i].id;
    if (isWanted(id) && !found.has(id)) {
      found.set(id, i);
      out.set(id, i);
      left--;
    }
  }
  for (const id of wanted) if (!found.has(id)) found.set(id, -1);
  while (found.size > FOUND_KEPT) found.delete(found.keys().next().value!);
  return out;
}

/** The first record of the list with this id, found as `positionsOf` finds it. */
export function recordById<T extends { id: string }>(list: readonly T[], id: string): T | undefined {
  const i = positionsOf(list, [id]).get(id);
  return i === undefined ? undefined : list[i];
}

/** Ids beyond which membership is looked up by hash rather than compared one by one. */
const FEW_IDS = 8;

/**
 * Membership in a set of ids, for a pass over a long list: a few ids are
 * compared directly, which spares hashing every id of the list.
 */
export function memberTest(ids: ReadonlySet<string>): (id: string) => boolean {
  if (ids.size > FEW_IDS) return (id) => ids.has(id);
  const few = [...ids];
  return (id) => {
    for (let i = 0; i < few.length; i++) if (few[i] === id) return true;
    return false;
  };
}

/** Hands prev's index on to next, whose ids are prev's in the same places. */
export function carryIdIndex(prev: readonly { id: string }[], next: readonly { id: string }[]): void {
  const index = indexCache.get(prev);
  if (index && !indexCache.has(next)) indexCache.set(next, index);
  const found = foundCache.get(prev);
  if (found && !foundCache.has(next)) foundCache.set(next, new Map(found));
}

export async function shareRecords<T extends { id: string }>(prev: readonly T[], next: readonly T[]): Promise<T[]> {
  if (prev.length === 0) return next as T[];
  let byId: Map<string, T> | null = null;
  let same = prev.length === next.length;
  const out: T[] = new Array(next.length);
  let sliceStart = performance.now();
  for (let i = 0; i < next.length; i++) {
    const n = next[i];
    let old: T | undefined = prev[i];
    if (!old || old.id !== n.id) {
      byId ??= new Map(prev.map((r) => [r.id, r] as const));
      old = byId.get(n.id);
    }
    const s = old ? shareJson(old, n) : n;
    if (s !== prev[i]) same = false;
    out[i] = s;
    if (i % STEP === STEP - 1 && performance.now() - sliceStart >= SLICE_MS) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
  if (same) return prev as T[];
  if (!byId && prev.length === next.length) carryIdIndex(prev, out);
  return out;
}

/** `next` when it differs from `prev` element by element, else `prev`. */
export function sameOrNext<T>(prev: readonly T[], next: T[]): T[] {
  if (prev.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (prev[i] !== next[i]) return next;
  return prev as T[];
}

// How a list was made from the one before it by replacing a few records
// (old record → new, or null when gone), so that what is computed over a
// whole list can follow the few records instead. The list before is held
// weakly: a kept step never keeps an old list alive.
interface Step {
  prev: WeakRef<readonly object[]>;
  replaced: ReadonlyMap<object, object | null>;
}
const steps = new WeakMap<readonly object[], Step>();
/** Steps followed back from a list before it counts as unrelated. */
export const STEPS_FOLLOWED = 8;

/** Notes that `next` is `prev` with the records of `replaced` replaced (or taken out). */
export function noteReplaced<T extends object>(prev: readonly T[], next: readonly T[], replaced: ReadonlyMap<T, T | null>): void {
  if (prev !== next) steps.set(next, { prev: new WeakRef(prev), replaced });
}

/** The list `next` was made from and the replacements that made it, while that list is alive; else null. */
export function replacedStep<T extends object>(next: readonly T[]): { prev: readonly T[]; replaced: ReadonlyMap<T, T | null> } | null {
  const step = steps.get(next);
  const prev = step?.prev.deref();
  return step && prev ? { prev: prev as readonly T[], replaced: step.replaced as ReadonlyMap<T, T | null> } : null;
}

/**
 * The replacements that lead from `prev` to `next`, oldest first, or null
 * when `next` was not made from `prev` that way.
 */
export function replacementsSince<T extends object>(prev: readonly T[], next: readonly T[]): ReadonlyMap<T, T | null>[] | null {
  const out: ReadonlyMap<T, T | null>[] = [];
  let list: readonly object[] | undefined = next;
  while (list !== prev) {
    const step: Step | undefined = list ? steps.get(list) : undefined;
    if (!step || out.length === STEPS_FOLLOWED) return null;
    out.unshift(step.replaced as ReadonlyMap<T, T | null>);
    list = step.prev.deref();
  }
  return out;
}
