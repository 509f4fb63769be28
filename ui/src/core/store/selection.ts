// The selection and the asset shown in the detail panel, and what acts on
// selected assets directly (favourite, absolute path).
import { api } from "../api";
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
      await settle(null);
    },

    assetAbsPath(asset) {
      const lib = get().libraries.find((l) => l.id === asset.library_id);
      if (!lib) return null;
      return lib.path.replace(/\/+$/, "") + "/" + asset.rel_path;
    },
  };
}
