// Client-side filtering and sorting of the loaded asset list.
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

/** Stable sort of a copy; the id tie-break is reversed together with the direction. */
export function sortAssets(list: readonly Asset[], sort: Sort): Asset[] {
  const sign = sort.dir === "asc" ? 1 : -1;
  const byField = fieldComparer(list, sort.field);
  const byId = idComparer(list);
  // Array.prototype.sort is stable; equal ids keep their input order.
  return list.slice().sort((a, b) => (byField(a, b) || byId(a, b)) * sign);
}

// Ascending orders of a loaded list by field, kept while that list is current.
const sortedCache = new WeakMap<readonly Asset[], Map<string, Asset[]>>();

/**
 * The list in the given order, reusing an earlier sort of the same list: a
 * descending order is the exact reverse of the ascending one, since ids are
 * unique and the comparison is total.
 */
export function sortedView(list: readonly Asset[], sort: Sort): Asset[] {
  let byField = sortedCache.get(list);
  if (!byField) {
    byField = new Map();
    sortedCache.set(list, byField);
  }
  let asc = byField.get(sort.field);
  if (!asc) {
    asc = sortAssets(list, { field: sort.field, dir: "asc" });
    byField.set(sort.field, asc);
  }
  return sort.dir === "asc" ? asc.slice() : asc.slice().reverse();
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
