// The selection and the asset shown in the detail panel, and what acts on
// selected assets directly (favourite, absolute path).
import { api } from "../api";
import { carrySortedOrders } from "../filtering";
import { carryIdIndex, idIndex } from "../sharing";
import type { StoreContext } from "./context";
import type { SelectionData, SelectionActions } from "./state";
import type { Asset } from "../types";

export function selectionData(): SelectionData {
  return { selected: [], detailId: null };
}

export function selectionSlice({ set, get, settle }: StoreContext): SelectionActions {
  /**
   * The effect of a favourite change the backend has just made, shown at once
   * in both lists; the reload that follows brings the backend's whole state.
   */
  const showFavorite = (ids: string[], favorite: boolean) => {
    const { allAssets, assets } = get();
    const index = idIndex(allAssets);
    const changed = new Map<Asset, Asset>();
    let nextAll: Asset[] | null = null;
    for (const id of ids) {
      const i = index.get(id);
      if (i === undefined || allAssets[i].favorite === favorite || changed.has(allAssets[i])) continue;
      const b = { ...allAssets[i], favorite };
      changed.set(allAssets[i], b);
      nextAll ??= allAssets.slice();
      nextAll[i] = b;
    }
    if (!nextAll) return;
    carryIdIndex(allAssets, nextAll);
    carrySortedOrders(allAssets, nextAll);
    // The shown list holds the same records (a search's own records follow with the reload).
    let nextShown: Asset[] | null = null;
    for (let i = 0; i < assets.length; i++) {
      const b = changed.get(assets[i]);
      if (!b) continue;
      nextShown ??= assets.slice();
      nextShown[i] = b;
    }
    set({ allAssets: nextAll, assets: nextShown ?? assets });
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
        const all = get().allAssets;
        const index = idIndex(all);
        fav = ids.some((id) => {
          const i = index.get(id);
          return i === undefined || !all[i].favorite;
        });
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
