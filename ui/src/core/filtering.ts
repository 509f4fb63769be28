// Client-side filtering and sorting of the loaded asset list.
import { inBackground } from "./background";
import { ascendingOrder } from "./sortOrders";
import type { Asset, Filter, Sort } from "./types";

const zhCollator = new Intl.Collator("zh");
const defaultCollator = new Intl.Collator();

function fieldCompare(field: string): (a: Asset, b: Asset) => number {
  switch (field) {
    case "name":
      return (a, b) => zhCollator.compare(a.name, b.name);
    case "size":
      return (a, b) => (a.size ?? 0) - (b.size ?? 0);
    case "kind":
      return (a, b) => defaultCollator.compare(a.kind, b.kind);
    default:
      return (a, b) => (a.mtime ?? 0) - (b.mtime ?? 0);
  }
}

/**
 * Stable sort of a copy: the field's comparison, ties broken by the ids in
 * the default collation, the whole reversed for "desc". This is the order;
 * the kept orders below give the same one faster.
 */
export function sortAssets(list: readonly Asset[], sort: Sort): Asset[] {
  // Array.prototype.sort is stable; equal ids keep their input order.
  return list.slice().sort(sortCompare(sort));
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

// Orders being computed, so that a second ask waits for the same work.
const pendingOrders = new WeakMap<readonly Asset[], Map<string, Promise<void>>>();

/**
 * Sorts the list by the field in slices, without blocking the page, so that
 * sortedView then answers at once; null when that order is kept already.
 */
export function prepareSortedView(list: readonly Asset[], field: string): Promise<void> | null {
  if (sortedCache.get(list)?.has(field)) return null;
  let pending = pendingOrders.get(list);
  if (!pending) {
    pending = new Map();
    pendingOrders.set(list, pending);
  }
  const running = pending.get(field);
  if (running) return running;
  const work = (async () => {
    const asc = await ascendingOrder(list, field);
    ordersOf(list).set(field, asc);
  })();
  pending.set(field, work);
  const done = () => void pending.delete(field);
  work.then(done, done);
  return work;
}

/**
 * Computes the order of every sort field in slices while the list stays
 * current, so that the first switch to another sort finds its order ready.
 */
export function warmSortedViews(list: readonly Asset[], current: () => boolean): Promise<void> {
  return inBackground(
    (async () => {
      for (const field of ["mtime", "name", "size", "kind"]) {
        if (!current()) return;
        await prepareSortedView(list, field);
      }
    })(),
  );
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
    if (valid) carried.set(field, withReplaced(asc, replaced));
  }
  sortedCache.set(next, carried);
}

/** Records replaced beyond which an order is rewritten in one pass rather than searched for each. */
const FEW_SEARCHED = 32;

/** A copy of `order` with each replaced record in the place of the old one. */
function withReplaced(order: readonly Asset[], replaced: ReadonlyMap<Asset, Asset>): Asset[] {
  if (replaced.size > FEW_SEARCHED) return order.map((a) => replaced.get(a) ?? a);
  const out = order.slice();
  for (const [o, n] of replaced) {
    const i = out.indexOf(o);
    if (i >= 0) out[i] = n;
  }
  return out;
}

/** The full comparison of a sort: the field's, ties broken by the ids, reversed for "desc". */
function sortCompare(sort: Sort): (a: Asset, b: Asset) => number {
  const sign = sort.dir === "asc" ? 1 : -1;
  const byField = fieldCompare(sort.field);
  return (a, b) => (byField(a, b) || defaultCollator.compare(a.id, b.id)) * sign;
}

/** First place in `order` (sorted by `cmp`) whose record does not come before `a`. */
function lowerBound(order: readonly Asset[], a: Asset, cmp: (x: Asset, y: Asset) => number): number {
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cmp(order[mid], a) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Place of the record itself in `order` (sorted by `cmp`), or -1. */
function placeOf(order: readonly Asset[], a: Asset, cmp: (x: Asset, y: Asset) => number): number {
  const i = lowerBound(order, a, cmp);
  if (order[i] === a) return i;
  // Not where the comparison puts it (values that do not compare, as NaN): looked for one by one.
  return order.indexOf(a);
}

/**
 * `order` (sorted by `cmp`, holding the records that pass `keep`) after the
 * records of `replaced` were replaced (old record → new, or null when gone),
 * written into `order` itself: a new record that sorts just as the old one
 * takes its place, the others leave, and the new ones that pass `keep` go
 * where the comparison puts them, which is where a whole sort would.
 */
function reorder(
  order: Asset[],
  replaced: ReadonlyMap<Asset, Asset | null>,
  cmp: (x: Asset, y: Asset) => number,
  keep: (a: Asset) => boolean = () => true,
): Asset[] {
  const leaving = new Set<Asset>();
  const coming: Asset[] = [];
  for (const [o, n] of replaced) {
    const was = keep(o);
    const is = n !== null && keep(n);
    if (was && is && cmp(o, n) === 0) {
      const i = placeOf(order, o, cmp);
      if (i >= 0) {
        order[i] = n;
        continue;
      }
    }
    if (was) leaving.add(o);
    if (is) coming.push(n);
  }
  let out = order;
  if (leaving.size > FEW_SEARCHED) {
    out = order.filter((a) => !leaving.has(a));
  } else {
    for (const o of leaving) {
      const i = placeOf(out, o, cmp);
      if (i >= 0) out.splice(i, 1);
    }
  }
  for (const a of coming) out.splice(lowerBound(out, a, cmp), 0, a);
  return out;
}

/** Records replaced or taken out beyond which an order is sorted anew. */
const FEW_REPLACED = 500;

/**
 * Hands the orders kept for `prev` on to `next`, where a few records were
 * replaced or taken out (`replaced`: old record → its new record, or null
 * when gone): the old records leave each order and the new ones are put in
 * by the plain comparison, which is where a whole sort would put them.
 */
export function carryOrdersAcross(prev: readonly Asset[], next: readonly Asset[], replaced: ReadonlyMap<Asset, Asset | null>): void {
  const kept = sortedCache.get(prev);
  if (prev === next || !kept || sortedCache.has(next) || replaced.size > FEW_REPLACED) return;
  // The orders move on to the new list and are rewritten where they stand,
  // so no order of the whole list is copied; the old list, no longer shown,
  // would sort again if asked.
  sortedCache.delete(prev);
  const carried = new Map<string, Asset[]>();
  for (const [field, asc] of kept) carried.set(field, reorder(asc, replaced, sortCompare({ field: field as Sort["field"], dir: "asc" })));
  sortedCache.set(next, carried);
}

// The loaded list, filter and sort a shown list is exactly the view of.
const viewSources = new WeakMap<readonly Asset[], { all: readonly Asset[]; filter: Filter; sort: Sort }>();

/** The filters the page answers from the loaded list alone. */
const isLocalFilter = (f: Filter) => f.type !== "smart" && f.type !== "search";

/** Notes that `shown` is `applyFilter(all, filter, sort)`, for a filter answered from the loaded list. */
export function markView(shown: readonly Asset[], all: readonly Asset[], filter: Filter, sort: Sort): void {
  if (isLocalFilter(filter)) viewSources.set(shown, { all, filter, sort });
}

/** True when `shown` is known to be the view of `all` under this filter and sort. */
export function isViewOf(shown: readonly Asset[], all: readonly Asset[], filter: Filter, sort: Sort): boolean {
  const src = viewSources.get(shown);
  return (
    !!src && src.all === all && filterEquals(src.filter, filter) && src.sort.field === sort.field && src.sort.dir === sort.dir
  );
}

/**
 * The view of `next`, where `next` is `prev` with a few records replaced
 * (old record → new, or null when gone), made from `shown`, the view of
 * `prev`: the old records leave it and the new ones that pass the filter
 * go where the sort puts them, which is where filtering and sorting `next`
 * anew would. Null when `shown` is not known to be that view.
 */
export function viewAfter(
  shown: readonly Asset[],
  prev: readonly Asset[],
  next: readonly Asset[],
  replaced: ReadonlyMap<Asset, Asset | null>,
  filter: Filter,
  sort: Sort,
): Asset[] | null {
  if (!isViewOf(shown, prev, filter, sort) || replaced.size > FEW_REPLACED) return null;
  const out = reorder(shown.slice(), replaced, sortCompare(sort), (a) => matchesFilter(a, filter));
  viewSources.set(out, { all: next, filter, sort });
  return out;
}

/** `list` with each replaced record's replacement in its place (records gone stay). */
export function replacedIn(list: readonly Asset[], replaced: ReadonlyMap<Asset, Asset>): Asset[] {
  let out: Asset[] | null = null;
  if (replaced.size > FEW_SEARCHED) {
    for (let i = 0; i < list.length; i++) {
      const b = replaced.get(list[i]);
      if (b) (out ??= list.slice())[i] = b;
    }
  } else {
    for (const [a, b] of replaced) {
      const i = list.indexOf(a);
      if (i >= 0) (out ??= list.slice())[i] = b;
    }
  }
  return out ?? (list as Asset[]);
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
