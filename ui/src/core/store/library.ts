// The active library and its lists: boot, library switch and scan, the full
// reload after every change, and the view (filter, sort) computed from it.
import { api } from "../api";
import { inBackground } from "../background";
import { getFirstAssets, loadAllAssets } from "../assetSource";
import { errorText } from "../../shell";
import { countArrived, prepareListCounts, shareListCounts } from "../listCounts";
import { applyFilter, carrySortedOrders, markView, prepareSortedView, sortedView, warmSortedViews } from "../filtering";
import { sameOrNext, shareJson, shareRecords } from "../sharing";
import { yieldToPage } from "../../jsonReply";
import type { StoreContext } from "./context";
import type { LibraryData, LibraryActions } from "./state";
import type { Asset, CanvasNodeState, FolderInfo, ScanResult } from "../types";

export function libraryData(): LibraryData {
  return {
    ready: false,
    view: "assets",
    viewMode: "grid",
    appInfo: null,
    libraries: [],
    activeLibId: null,
    allAssets: [],
    assets: [],
    tags: [],
    smartFolders: [],
    filter: { type: "all" },
    sort: { field: "mtime", dir: "desc" },
    scanning: false,
    scanProgress: "",
    searchMeta: null,
    durationsChecked: {},
  };
}

/** Rows that make a list's first screen: read on their own first, or the first of the stream. */
const FIRST_ROWS = 400;

/**
 * Resolves once the page has drawn the frame after the current task (two
 * animation frames), or after 300 ms where frames do not run (a hidden page).
 */
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 300);
    if (typeof requestAnimationFrame !== "function") return;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

// Raised at the start of every recompute; a run whose value is no longer
// current drops whatever its awaited command answered.
let recomputeSeq = 0;

export function librarySlice({ set, get, reloadAfterChange }: StoreContext): LibraryActions {
  const reloadLibraries = async (): Promise<string | null> => {
    try {
      set({ libraries: await api.listLibraries() });
      return null;
    } catch (e) {
      return errorText(e);
    }
  };

  const resetForLibrary = (id: number | null) =>
    set({ activeLibId: id, filter: { type: "all" }, selected: [], detailId: null });

  const actions: LibraryActions = {
    async boot() {
      const appInfo = await api.appInfo();
      const libraries = await api.listLibraries();
      const active = libraries.find((l) => l.active) ?? libraries[0] ?? null;
      set({ appInfo, libraries, activeLibId: active ? active.id : null });
      // The window leaves its boot screen with the first rows of a long list.
      if (active) await get().refreshActive(() => set({ ready: true }));
      set({ ready: true });
    },

    setView: (v) => set({ view: v }),
    setViewMode: (m) => set({ viewMode: m }),

    async setSort(s) {
      set({ sort: s });
      await get().recompute();
    },

    async setFilter(f) {
      set({ filter: f, selected: [] });
      await get().recompute();
    },

    async refreshActive(onFirstRows?: () => void) {
      const lib = get().activeLibId;
      if (lib == null) return;
      if (!get().durationsChecked[lib]) {
        set({ durationsChecked: { ...get().durationsChecked, [lib]: true } });
        try {
          await api.ensureVideoDurations(lib);
        } catch {
          // The back-fill never fails a reload.
        }
      }
      // The folder list is asked for beside the four loads (the backend
      // answers reads side by side); it is still taken only once they all
      // succeeded, and its failure only empties the folders.
      const folderReply = api.listFolders(lib).then(
        (f) => f ?? [],
        (): FolderInfo[] => [],
      );
      // A library shown for the first time shows its first rows while the
      // rest arrives; a library already shown keeps its list until the new
      // one is whole.
      const shown = get().allAssets;
      const firstShow = shown.length === 0 || shown[0].library_id !== lib;
      let early = false;
      const showEarly = (rows: readonly Asset[]) => {
        early = true;
        set({ allAssets: rows.slice() });
        void get().recompute();
        onFirstRows?.();
      };
      const onRows = (rows: readonly Asset[]) => {
        // Counted as it arrives, so the whole list lands with its counts.
        countArrived(rows);
        if (!firstShow || early || rows.length < FIRST_ROWS || get().activeLibId !== lib) return;
        showEarly(rows);
      };
      // A long list's first screenful comes from a short read before the
      // whole list is asked for, so the screen (and its thumbnails) is drawn
      // before the stream's bulk starts to arrive and compete with it for the
      // page. A short list is shown whole, with the other lists, as before.
      if (firstShow) {
        const first = await getFirstAssets(lib, FIRST_ROWS).catch(() => null);
        if (Array.isArray(first) && first.length >= FIRST_ROWS && get().activeLibId === lib) {
          showEarly(first);
          await afterNextPaint();
        }
      }
      let loaded;
      try {
        loaded = await Promise.all([
          loadAllAssets(lib, onRows),
          api.listTags(lib),
          api.listSmartFolders(),
          api.getCanvasState(lib),
        ]);
      } catch (e) {
        // Nothing of a failed reload stays, the first rows included.
        if (early && get().activeLibId === lib) {
          set({ allAssets: shown });
          void get().recompute();
        }
        throw e;
      }
      const [allAssets, tags, smartFolders, canvasRows] = loaded;
      const folders = await folderReply;
      // A library switch while this reload was in flight: the newer reload owns the lists.
      if (get().activeLibId !== lib) return;
      // Unchanged records keep their objects, and an unchanged list its
      // array, so neither sorting nor the views redo work for them.
      const before = early ? shown : get().allAssets;
      const reply = allAssets ?? [];
      const assets = await shareRecords(before, reply);
      shareListCounts(reply, assets);
      await prepareListCounts(assets);
      if (get().activeLibId !== lib) return;
      carrySortedOrders(before, assets);
      const canvasStates: Record<string, CanvasNodeState> = {};
      for (const row of canvasRows ?? []) canvasStates[row.node_key] = row;
      const s = get();
      set({
        allAssets: assets,
        tags: shareJson(s.tags, tags ?? []),
        smartFolders: shareJson(s.smartFolders, smartFolders ?? []),
        folders: shareJson(s.folders, folders),
        canvasStates: shareJson(s.canvasStates, canvasStates),
      });
      // The views of the new lists render in this task, the filter and sort in the next.
      if (assets !== before) await yieldToPage();
      await get().recompute();
      void warmSortedViews(assets, () => get().allAssets === assets);
    },

    async recompute() {
      const seq = ++recomputeSeq;
      const { activeLibId: lib, filter, sort } = get();
      if (lib == null) return;
      const current = () => seq === recomputeSeq;
      // A local order not yet kept is sorted in slices first; answers whether this run is still current.
      const sortedInSlices = async () => {
        const pending = prepareSortedView(get().allAssets, sort.field);
        if (pending) await pending;
        return current();
      };

      if (filter.type === "smart") {
        const sf = get().smartFolders.find((s) => s.id === filter.smartId);
        if (!sf || !sf.enabled) {
          set({ assets: [], searchMeta: null });
          return;
        }
        try {
          const rules = JSON.parse(sf.rules_json);
          if (rules === null || typeof rules !== "object" || Array.isArray(rules)) throw new Error("rules");
          rules.sort = { field: sort.field, dir: sort.dir };
          const reply = await api.queryAssets(lib, rules);
          if (!current()) return;
          set({ assets: reply ?? [], searchMeta: null });
        } catch {
          if (current()) set({ assets: [], searchMeta: null });
        }
        return;
      }

      if (filter.type === "search") {
        const query = (filter.query ?? "").trim();
        const kinds = (filter.kinds ?? []).filter((k) => !!k);
        const tagIds = (filter.tagIds ?? []).filter((t) => !!t);
        if (!query && kinds.length === 0 && tagIds.length === 0) {
          if (!(await sortedInSlices())) return;
          set({ assets: sameOrNext(get().assets, sortedView(get().allAssets, sort)), searchMeta: null });
          return;
        }
        try {
          const reply = await api.searchAssets(lib, query, kinds, tagIds, { field: sort.field, dir: sort.dir });
          if (!current()) return;
          set({ assets: reply.assets ?? [], searchMeta: { elapsedMs: reply.elapsed_ms, total: reply.total } });
        } catch (e) {
          if (!current()) return;
          set({ assets: [], searchMeta: null });
          get().showToast("搜索失败：" + errorText(e));
        }
        return;
      }

      if (!(await sortedInSlices())) return;
      const all = get().allAssets;
      const assets = sameOrNext(get().assets, applyFilter(all, filter, sort));
      markView(assets, all, filter, sort);
      set({ assets, searchMeta: null });
    },

    async selectLibrary(id) {
      await api.setActiveLibrary(id);
      resetForLibrary(id);
      const failed = (await reloadLibraries()) ?? (await reloadAfterChange());
      if (failed !== null) get().showToast(failed);
    },

    async addLibraryAndScan(path) {
      const lib = await api.addLibrary(path);
      const failed = await reloadLibraries();
      resetForLibrary(lib.id);
      const reloadFailed = failed ?? (await reloadAfterChange());
      if (reloadFailed !== null) get().showToast(reloadFailed);
      await get().scanActive();
    },

    async scanActive() {
      const lib = get().activeLibId;
      if (lib == null) return null;
      set({ scanning: true, scanProgress: "正在扫描…" });
      let r: ScanResult;
      try {
        r = await api.scanLibrary(lib);
      } catch (e) {
        set({ scanning: false, scanProgress: "" });
        get().showToast("扫描失败：" + errorText(e));
        return null;
      }
      set({ scanning: false, scanProgress: "" });
      const moved = r.moved ? `，本地改名/移动 ${r.moved}` : "";
      const missing = r.missing ? `，丢失 ${r.missing}` : "";
      get().showToast(
        `扫描完成：共 ${r.total} 个素材（新增 ${r.added}，更新 ${r.updated}，未变 ${r.unchanged}${moved}${missing}）`,
      );
      const failed = (await reloadLibraries()) ?? (await reloadAfterChange());
      if (failed !== null) get().showToast(failed);
      return r;
    },

    async seedAcceptanceDemo() {
      const lib = get().activeLibId;
      if (lib == null) throw "请先选择素材库";
      const assets = get().allAssets;
      const ofKind = (...kinds: string[]) => assets.filter((a) => kinds.includes(a.kind));
      const tagFirst = async (name: string, color: string, list: Asset[]) => {
        const tag = await api.createTag(name, color);
        if (list.length) await api.setAssetTags(list.map((a) => a.id), tag.id, true);
      };
      await tagFirst("精选图片", "#4f6ef7", ofKind("image").slice(0, 5));
      await tagFirst("待整理", "#f59e0b", ofKind("video").slice(0, 1));
      await tagFirst("项目一期", "#10b981", ofKind("doc", "pdf").slice(0, 4));
      const existing = await api.listSmartFolders();
      const has = (name: string) => existing.some((s) => s.name === name);
      if (!has("图片与视频")) {
        await api.saveSmartFolder(
          null,
          "图片与视频",
          JSON.stringify({ rules: [{ field: "kind", op: "in", value: ["image", "video"] }], match: "all" }),
          null,
        );
      }
      if (!has("最近 7 天")) {
        await api.saveSmartFolder(
          null,
          "最近 7 天",
          JSON.stringify({ rules: [{ field: "mtime", op: "within_days", value: 7 }], match: "all" }),
          null,
        );
      }
      const favs = [ofKind("image")[0], ofKind("video")[0]].filter((a): a is Asset => !!a);
      if (favs.length) await api.setFavorite(favs.map((a) => a.id), true);
      await get().refreshActive();
    },
  };
  // The boot, a reload and the view computed after it run on in slices: the
  // page is not quiet until they are done.
  return {
    ...actions,
    boot: () => inBackground(actions.boot()),
    refreshActive: (onFirstRows) => inBackground(actions.refreshActive(onFirstRows)),
    recompute: () => inBackground(actions.recompute()),
  };
}
