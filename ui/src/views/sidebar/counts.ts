// Counts shown beside the sidebar's items, computed from the loaded assets.
import { replacementsSince } from "../../core/sharing";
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

/** What the counts are made of: favourites, kinds and colour families tallied over a list. */
export interface CountedList {
  assets: readonly Asset[];
  favorite: number;
  byKind: ReadonlyMap<string, number>;
  byFamily: ReadonlyMap<string, number>;
}

function tally(a: Asset, by: number, favorite: { n: number }, byKind: Map<string, number>, byFamily: Map<string, number>) {
  if (a.favorite) favorite.n += by;
  byKind.set(a.kind, (byKind.get(a.kind) ?? 0) + by);
  const fam = a.color_family;
  if (fam && fam !== "unknown") byFamily.set(fam, (byFamily.get(fam) ?? 0) + by);
}

/**
 * The tallies of `assets`: from those of `last` where `assets` was made from
 * its list by replacing a few records (a favourite, a tag), counting only
 * those; else over the whole list.
 */
export function countAssets(assets: readonly Asset[], last?: CountedList | null): CountedList {
  if (last?.assets === assets) return last;
  const steps = last ? replacementsSince(last.assets, assets) : null;
  const favorite = { n: steps ? last!.favorite : 0 };
  const byKind = new Map(steps ? last!.byKind : []);
  const byFamily = new Map(steps ? last!.byFamily : []);
  if (steps) {
    for (const replaced of steps) {
      for (const [o, n] of replaced) {
        tally(o, -1, favorite, byKind, byFamily);
        if (n) tally(n, 1, favorite, byKind, byFamily);
      }
    }
  } else {
    for (const a of assets) tally(a, 1, favorite, byKind, byFamily);
  }
  return { assets, favorite: favorite.n, byKind, byFamily };
}

export function sidebarCounts(assets: readonly Asset[], counted: CountedList = countAssets(assets)): SidebarCounts {
  const { byKind, byFamily } = counted;
  return {
    all: assets.length,
    favorite: counted.favorite,
    kinds: SIDEBAR_KINDS.map((kind) => ({ kind, count: byKind.get(kind) ?? 0 })).filter(
      (k) => k.count > 0 || ALWAYS_LISTED.has(k.kind),
    ),
    colors: COLOR_FAMILIES.map((family) => ({ family, count: byFamily.get(family.key) ?? 0 })).filter(
      (c) => c.count > 0,
    ),
  };
}
