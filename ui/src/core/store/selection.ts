// The selection and the asset shown in the detail panel, and what acts on
// selected assets directly (favourite, absolute path).
import { api } from "../api";
import { carrySortedOrders } from "../filtering";
import type { StoreContext } from "./context";
import type { Asset } from "../types";

export interface SelectionData {
  selected: string[];
  detailId: string | null;
}

export interface SelectionActions {
  setSelected(ids: string[]): void;
  toggleSelect(id: string, additive: boolean): void;
  setDetailId(id: string | null): void;
  toggleFavorite(ids: string[], value?: boolean): Promise<void>;
  assetAbsPath(asset: Asset): string | null;
}

export function selectionData(): SelectionData {
  return { selected: [], detailId: null };
}

export function selectionSlice({ set, get, settle }: StoreContext): SelectionActions {
  /**
   * The effect of a favourite change the backend has just made, shown at once
   * in both lists; the reload that follows brings the backend's whole state.
   */
  const showFavorite = (ids: string[], favorite: boolean) => {
    const wanted = new Set(ids);
    const changed = new Map<Asset, Asset>();
    const mark = (list: Asset[]) => {
      let out: Asset[] | null = null;
      for (let i = 0; i < list.length; i++) {
        const a = list[i];
        if (a.favorite === favorite || !wanted.has(a.id)) continue;
        let b = changed.get(a);
        if (!b) {
          b = { ...a, favorite };
          changed.set(a, b);
        }
        out ??= list.slice();
        out[i] = b;
      }
      return out ?? list;
    };
    const { allAssets, assets } = get();
    const nextAll = mark(allAssets);
    if (nextAll === allAssets) return;
    carrySortedOrders(allAssets, nextAll);
    set({ allAssets: nextAll, assets: mark(assets) });
  };

  return {
    setSelected: (ids) => set({ selected: [...ids] }),

    toggleSelect(id, additive) {
      if (additive) {
        const sel = get().selected;
        set({ selected: sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id] });
      } else {
        set({ selected: [id], detailId: id });
      }
    },

    setDetailId(id) {
      if (id == null) {
        set({ detailId: null });
        return;
      }
      const sel = get().selected;
      set({ detailId: id, selected: sel.length > 1 && sel.includes(id) ? sel : [id] });
    },

    async toggleFavorite(ids, value) {
      let fav = value;
      if (fav === undefined) {
        const favorites = new Set(get().allAssets.filter((a) => a.favorite).map((a) => a.id));
        fav = ids.some((id) => !favorites.has(id));
      }
      await api.setFavorite(ids, fav);
      showFavorite(ids, fav);
      await settle(null);
    },

    assetAbsPath(asset) {
      const lib = get().libraries.find((l) => l.id === asset.library_id);
      if (!lib) return null;
      return lib.path.replace(/\/+$/, "") + "/" + asset.rel_path;
    },
  };
}
