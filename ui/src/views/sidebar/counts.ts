// Counts shown beside the sidebar's items, from the counts kept for the loaded assets.
import { listCounts, type ListCounts } from "../../core/listCounts";
import type { Asset } from "../../core/types";
import { COLOR_FAMILIES, type ColorFamily } from "../../core/vocab";

/** Kinds the "类型" group can list, in order; font, code and archive have no entry. */
export const SIDEBAR_KINDS = ["image", "video", "pdf", "doc", "audio", "psd", "raw", "other"] as const;
const ALWAYS_LISTED = new Set(["image", "video"]);

export interface SidebarCounts {
  all: number;
  favorite: number;
  kinds: { kind: string; count: number }[];
  colors: { family: ColorFamily; count: number }[];
}

export function sidebarCounts(assets: readonly Asset[]): SidebarCounts {
  return sidebarCountsOf(listCounts(assets));
}

/** The sidebar's counts from the counts kept for the loaded list. */
export function sidebarCountsOf(c: ListCounts): SidebarCounts {
  return {
    all: c.all,
    favorite: c.favorite,
    kinds: SIDEBAR_KINDS.map((kind) => ({ kind, count: c.byKind.get(kind) ?? 0 })).filter(
      (k) => k.count > 0 || ALWAYS_LISTED.has(k.kind),
    ),
    colors: COLOR_FAMILIES.map((family) => ({ family, count: c.byFamily.get(family.key) ?? 0 })).filter(
      (f) => f.count > 0,
    ),
  };
}
