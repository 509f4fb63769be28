// Counts shown beside the sidebar's items, computed from the loaded assets.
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
  const byKind = new Map<string, number>();
  const byFamily = new Map<string, number>();
  let favorite = 0;
  for (const a of assets) {
    if (a.favorite) favorite += 1;
    byKind.set(a.kind, (byKind.get(a.kind) ?? 0) + 1);
    const fam = a.color_family;
    if (fam && fam !== "unknown") byFamily.set(fam, (byFamily.get(fam) ?? 0) + 1);
  }
  return {
    all: assets.length,
    favorite,
    kinds: SIDEBAR_KINDS.map((kind) => ({ kind, count: byKind.get(kind) ?? 0 })).filter(
      (k) => k.count > 0 || ALWAYS_LISTED.has(k.kind),
    ),
    colors: COLOR_FAMILIES.map((family) => ({ family, count: byFamily.get(family.key) ?? 0 })).filter(
      (c) => c.count > 0,
    ),
  };
}
