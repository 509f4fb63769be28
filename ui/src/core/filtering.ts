// Client-side filtering and sorting of the loaded asset list.
import type { Asset, Filter, Sort } from "./types";

const zhCollator = new Intl.Collator("zh");
const defaultCollator = new Intl.Collator();

function compareByField(a: Asset, b: Asset, field: string): number {
  switch (field) {
    case "name":
      return zhCollator.compare(a.name, b.name);
    case "size":
      return (a.size ?? 0) - (b.size ?? 0);
    case "kind":
      return defaultCollator.compare(a.kind, b.kind);
    default:
      return (a.mtime ?? 0) - (b.mtime ?? 0);
  }
}

/** Stable sort of a copy; the id tie-break is reversed together with the direction. */
export function sortAssets(list: readonly Asset[], sort: Sort): Asset[] {
  const sign = sort.dir === "asc" ? 1 : -1;
  const field = sort.field;
  // Array.prototype.sort is stable; equal ids keep their input order.
  return list.slice().sort((a, b) => {
    const c = compareByField(a, b, field) || defaultCollator.compare(a.id, b.id);
    return c * sign;
  });
}

/** The in-memory filters (everything but "smart" and "search"). */
export function matchesFilter(a: Asset, f: Filter): boolean {
  switch (f.type) {
    case "favorite":
      return a.favorite === true;
    case "kind":
      return a.kind === f.kind;
    case "folder": {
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

export function applyFilter(list: readonly Asset[], f: Filter, sort: Sort): Asset[] {
  const kept = f.type === "all" ? list : list.filter((a) => matchesFilter(a, f));
  return sortAssets(kept, sort);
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
