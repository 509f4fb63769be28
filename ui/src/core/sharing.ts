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

/**
 * Position of each of the ids found in the list: from the kept index, or
 * else from one pass over the list, so that a change of a few records never
 * builds an index of the whole list.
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
  const wanted = new Set(ids);
  const isWanted = memberTest(wanted);
  for (let i = 0; i < list.length && out.size < wanted.size; i++) {
    const id = list[i].id;
    if (isWanted(id) && !out.has(id)) out.set(id, i);
  }
  return out;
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
