// The selection and the asset shown in the detail panel, and what acts on
// selected assets directly (favourite, absolute path).
import { api } from "../api";
import { positionsOf } from "../sharing";
import type { StoreContext } from "./context";
import type { SelectionData, SelectionActions } from "./state";

export function selectionData(): SelectionData {
  return { selected: [], detailId: null };
}

export function selectionSlice({ set, get, settle, showEdit }: StoreContext): SelectionActions {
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
        const index = positionsOf(all, ids);
        fav = ids.some((id) => {
          const i = index.get(id);
          return i === undefined || !all[i].favorite;
        });
      }
      const favorite = fav;
      // The star shows at once; a failed command puts the records back.
      const putBack = showEdit(ids, (a) => (a.favorite === favorite ? null : { ...a, favorite }));
      try {
        await api.setFavorite(ids, favorite);
      } catch (e) {
        putBack();
        throw e;
      }
      await settle(null, undefined, { ids });
    },

    assetAbsPath(asset) {
      const lib = get().libraries.find((l) => l.id === asset.library_id);
      if (!lib) return null;
      return lib.path.replace(/\/+$/, "") + "/" + asset.rel_path;
    },
  };
}
