// Client-side filtering and sorting of the loaded asset list.
import { sliceClock, sortYielding } from "./slicedSort";
import type { Asset, Filter, Sort } from "./types";

const zhCollator = new Intl.Collator("zh");
const defaultCollator = new Intl.Collator();

const HEX_ID = /^[0-9a-f]+$/;

/**
 * The id tie-break. Asset ids are lowercase hexadecimal of one length, for
 * which the default collation equals code-point order; that case skips the
 * collator, which matters on lists of 100,000 assets.
 */
function idComparer(list: readonly Asset[]): (a: Asset, b: Asset) => number {
  const len = list.length ? list[0].id.length : 0;
  const plain = list.every((a) => a.id.length === len && HEX_ID.test(a.id));
  if (plain) return (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  return (a, b) => defaultCollator.compare(a.id, b.id);
}

// Collation ranks of the names last sorted. A reload after tagging or a
// favourite change brings the same names back, and ranks compare as numbers.
let nameRanks: Map<string, number> = new Map();

function nameComparer(list: readonly Asset[]): (a: Asset, b: Asset) => number {
  if (!list.every((a) => nameRanks.has(a.name))) {
    const names = [...new Set(list.map((a) => a.name))].sort(zhCollator.compare);
    nameRanks = new Map();
    // Names the collation holds equal share a rank.
    names.forEach((n, i) => nameRanks.set(n, i > 0 && zhCollator.compare(names[i - 1], n) === 0 ? nameRanks.get(names[i - 1])! : i));
  }
  const ranks = nameRanks;
  return (a, b) => ranks.get(a.name)! - ranks.get(b.name)!;
}

/** nameRanks for this list's names, collated in slices. */
async function rankNamesYielding(list: readonly Asset[]): Promise<void> {
  if (list.every((a) => nameRanks.has(a.name))) return;
  const names = await sortYielding([...new Set(list.map((a) => a.name))], zhCollator.compare);
  const ranks = new Map<string, number>();
  const tick = sliceClock();
  for (let i = 0; i < names.length; i++) {
    const n = names[i];
    ranks.set(n, i > 0 && zhCollator.compare(names[i - 1], n) === 0 ? ranks.get(names[i - 1])! : i);
    if ((i & 1023) === 1023) await tick();
  }
  nameRanks = ranks;
}

function fieldComparer(list: readonly Asset[], field: string): (a: Asset, b: Asset) => number {
  switch (field) {
    case "name":
      return nameComparer(list);
    case "size":
      return (a, b) => (a.size ?? 0) - (b.size ?? 0);
    case "kind": {
      // Few distinct kinds: collate them once and compare ranks.
      const kinds = [...new Set(list.map((a) => a.kind))].sort(defaultCollator.compare);
      const rank = new Map(kinds.map((k, i) => [k, i] as const));
      return (a, b) => rank.get(a.kind)! - rank.get(b.kind)!;
    }
    default:
      return (a, b) => (a.mtime ?? 0) - (b.mtime ?? 0);
  }
}

const ascending = (list: readonly Asset[], field: string) => {
  const byField = fieldComparer(list, field);
  const byId = idComparer(list);
  return (a: Asset, b: Asset) => byField(a, b) || byId(a, b);
};

/** Stable sort of a copy; the id tie-break is reversed together with the direction. */
export function sortAssets(list: readonly Asset[], sort: Sort): Asset[] {
  const sign = sort.dir === "asc" ? 1 : -1;
  const cmp = ascending(list, sort.field);
  // Array.prototype.sort is stable; equal ids keep their input order.
  return list.slice().sort((a, b) => cmp(a, b) * sign);
}

// Ascending orders of a loaded list by field, kept while that list is current.
const sortedCache = new WeakMap<readonly Asset[], Map<string, Asset[]>>();

function ordersOf(list: readonly Asset[]): Map<string, Asset[]> {
  let byField = sortedCache.get(list);
  if (!byField) {
    byField = new Map();
    sortedCache.set(list, byField);
  }
  return byField;
}

/**
 * Sorts the list by the field in slices, without blocking the page, so that
 * sortedView then answers at once; null when that order is kept already.
 */
export function prepareSortedView(list: readonly Asset[], field: string): Promise<void> | null {
  if (sortedCache.get(list)?.has(field)) return null;
  return (async () => {
    if (field === "name") await rankNamesYielding(list);
    const asc = await sortYielding(list, ascending(list, field));
    ordersOf(list).set(field, asc);
  })();
}

/**
 * The list in the given order, reusing an earlier sort of the same list: a
 * descending order is the exact reverse of the ascending one, since ids are
 * unique and the comparison is total.
 */
export function sortedView(list: readonly Asset[], sort: Sort): Asset[] {
  const byField = ordersOf(list);
  let asc = byField.get(sort.field);
  if (!asc) {
    asc = sortAssets(list, { field: sort.field, dir: "asc" });
    byField.set(sort.field, asc);
  }
  return sort.dir === "asc" ? asc.slice() : asc.slice().reverse();
}

// The value each sort field orders by (the default order is by mtime).
const SORT_KEYS: Record<string, (a: Asset) => unknown> = {
  name: (a) => a.name,
  size: (a) => a.size,
  kind: (a) => a.kind,
};
const mtimeKey = (a: Asset) => a.mtime;

/**
 * Hands the sorted orders kept for `prev` on to `next`, a reload of the same
 * assets in the same places where some records were replaced: an order stays
 * valid when no replaced record changed the value it sorts by.
 */
export function carrySortedOrders(prev: readonly Asset[], next: readonly Asset[]): void {
  const kept = sortedCache.get(prev);
  if (prev === next || !kept || prev.length !== next.length || sortedCache.has(next)) return;
  const replaced = new Map<Asset, Asset>();
  for (let i = 0; i < next.length; i++) {
    if (prev[i] === next[i]) continue;
    if (prev[i].id !== next[i].id) return;
    replaced.set(prev[i], next[i]);
  }
  const carried = new Map<string, Asset[]>();
  for (const [field, asc] of kept) {
    const key = SORT_KEYS[field] ?? mtimeKey;
    let valid = true;
    for (const [o, n] of replaced) {
      if (key(o) !== key(n)) {
        valid = false;
        break;
      }
    }
    if (valid) carried.set(field, asc.map((a) => replaced.get(a) ?? a));
  }
  sortedCache.set(next, carried);
}

/** The in-memory filters (everything but "smart" and "search"). */
export function matchesFilter(a: Asset, f: Filter): boolean {
  switch (f.type) {
    case "favorite":
      return a.favorite === true;
    case "kind":
      return a.kind === f.kind;
    case "folder": {
      // "" is the library root, which holds every asset at some depth.
      if (f.path === "") return true;
      const prefix = f.path.endsWith("/") ? f.path : f.path + "/";
      return a.rel_path.startsWith(prefix);
    }
    case "tag":
      return (a.tags ?? []).some((t) => t.name === f.tagName);
    case "color":
      return a.color_family === f.family;
    default:
      return true;
  }
}

/** The filtered list in the given order (filtering keeps the order of the sorted whole). */
export function applyFilter(list: readonly Asset[], f: Filter, sort: Sort): Asset[] {
  const sorted = sortedView(list, sort);
  return f.type === "all" ? sorted : sorted.filter((a) => matchesFilter(a, f));
}

/** Equal types, and for the one-parameter filters an equal parameter; searches are all equal. */
export function filterEquals(a: Filter, b: Filter): boolean {
  if (a.type !== b.type) return false;
  switch (a.type) {
    case "kind":
      return a.kind === (b as typeof a).kind;
    case "tag":
      return a.tagName === (b as typeof a).tagName;
    case "smart":
      return a.smartId === (b as typeof a).smartId;
    case "folder":
      return a.path === (b as typeof a).path;
    case "color":
      return a.family === (b as typeof a).family;
    default:
      return true;
  }
}

/** Keyword tokens of a search filter; empty for any other filter. */
export function searchTokens(f: Filter): string[] {
  if (f.type !== "search") return [];
  return (f.query ?? "").trim().split(/\s+/).filter((t) => t.length > 0);
}

/** Rewrites a folder filter after its folder (or an ancestor) moved from oldRel to newRel. */
export function rewriteFolderFilter(f: Filter, oldRel: string, newRel: string): Filter {
  if (f.type !== "folder") return f;
  if (f.path === oldRel) return { type: "folder", path: newRel };
  if (f.path.startsWith(oldRel + "/")) return { type: "folder", path: newRel + f.path.slice(oldRel.length) };
  return f;
}

/** True when a folder filter points at relPath or below it. */
export function folderFilterWithin(f: Filter, relPath: string): boolean {
  return f.type === "folder" && (f.path === relPath || f.path.startsWith(relPath + "/"));
}

export const lastSegment = (relPath: string): string => {
  const parts = relPath.split("/").filter((p) => p.length > 0);
  return parts.length ? parts[parts.length - 1] : "";
};
