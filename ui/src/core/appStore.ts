// The window's main store: the active library and its lists, the current
// filter, sort and selection, dialog requests, and every action that talks to
// the backend. The backend holds all data of record; after each change the
// affected lists are reloaded through commands.
//
// Error policy:
// - A command's own failure takes the action's failure path (its message,
//   outcome or returned text).
// - A reload that fails after a successful command does not turn the action
//   into a failure: the reload's error text is shown as the toast instead of
//   the success message, and the action completes as a success.
import { create } from "zustand";
import { api } from "./api";
import { errorText } from "../shell";
import { applyFilter, folderFilterWithin, lastSegment, rewriteFolderFilter, sortedView } from "./filtering";
import { computeDropState, type DropRequest, type DropState } from "./dropState";
import type {
  AppInfo, Asset, CanvasNodeState, CleanupBatch, CleanupOutcome, CleanupPlan, DuplicatesReport,
  ExportResult, Filter, FolderInfo, Library, NodePosUpdate, RestoreOutcome, ScanResult, SmartFolder,
  Sort, Tag,
} from "./types";

export interface UndoAction {
  label: string;
  run: () => Promise<void> | void;
}

export interface ConfirmRequest {
  title: string;
  body: string;
  detail?: string;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => void | Promise<void>;
}

export interface FolderOpsRequest {
  mode: "create" | "rename" | "move";
  target: string;
}

export interface NamePromptRequest {
  mode: "create-file" | "rename-asset";
  parent: string;
  assetId: string | null;
  initial: string;
}

export interface AppData {
  ready: boolean;
  view: "assets" | "canvas";
  viewMode: "grid" | "list";
  appInfo: AppInfo | null;
  libraries: Library[];
  activeLibId: number | null;
  allAssets: Asset[];
  assets: Asset[];
  tags: Tag[];
  smartFolders: SmartFolder[];
  filter: Filter;
  sort: Sort;
  selected: string[];
  detailId: string | null;
  canvasStates: Record<string, CanvasNodeState>;
  scanning: boolean;
  scanProgress: string;
  toast: string | null;
  undoAction: UndoAction | null;
  confirmState: ConfirmRequest | null;
  searchMeta: { elapsedMs: number; total: number } | null;
  tagModalOpen: boolean;
  sfModal: { open: boolean; editingId: string | null };
  dupOpen: boolean;
  dupReport: DuplicatesReport | null;
  dupLoading: boolean;
  durationsChecked: Record<number, true>;
  perfOpen: boolean;
  perfState: Record<string, unknown> | null;
  perfLoading: boolean;
  exporting: boolean;
  exportResult: ExportResult | null;
  cleanupPolicy: string;
  cleanupPlan: CleanupPlan | null;
  cleanupPlanLoading: boolean;
  cleanupBusy: boolean;
  cleanupResult: CleanupOutcome | null;
  cleanupRestore: RestoreOutcome | null;
  cleanupBatches: CleanupBatch[];
  cleanupBatchesLoading: boolean;
  folders: FolderInfo[];
  folderOps: FolderOpsRequest | null;
  folderBusy: boolean;
  dropState: DropState | null;
  dropOverRel: string | null;
  namePrompt: NamePromptRequest | null;
}

export interface AppActions {
  boot(): Promise<void>;
  setView(v: AppData["view"]): void;
  setViewMode(m: AppData["viewMode"]): void;
  setSort(s: Sort): Promise<void>;
  setFilter(f: Filter): Promise<void>;
  refreshActive(): Promise<void>;
  recompute(): Promise<void>;
  selectLibrary(id: number): Promise<void>;
  addLibraryAndScan(path: string): Promise<void>;
  scanActive(): Promise<ScanResult | null>;
  setSelected(ids: string[]): void;
  toggleSelect(id: string, additive: boolean): void;
  setDetailId(id: string | null): void;
  toggleFavorite(ids: string[], value?: boolean): Promise<void>;
  addTagToAssets(name: string, ids: string[]): Promise<void>;
  removeTagFromAssets(tagId: string, ids: string[]): Promise<void>;
  batchSetTag(tagId: string, ids: string[], add: boolean): Promise<void>;
  createTag(name: string): Promise<Tag | null>;
  renameTag(tagId: string, name: string): Promise<boolean>;
  deleteTag(tagId: string): Promise<void>;
  saveSmartFolder(id: string | null, name: string, rulesJson: string, enabled?: boolean | null): Promise<SmartFolder | null>;
  toggleSmartFolder(id: string, enabled: boolean): Promise<void>;
  deleteSmartFolder(id: string): Promise<void>;
  toggleCanvasCollapsed(nodeKey: string, collapsed: boolean): Promise<void>;
  saveCanvasPositions(updates: NodePosUpdate[]): Promise<void>;
  clearCanvasPositions(): Promise<void>;
  reloadFolders(): Promise<void>;
  createFolder(parentRel: string, name: string): Promise<string | null>;
  renameFolderPath(relPath: string, newName: string): Promise<string | null>;
  moveFolderPath(relPath: string, newParent: string): Promise<string | null>;
  deleteFolderToTrash(relPath: string): Promise<string | null>;
  createFile(parentRel: string, name: string): Promise<string | null>;
  renameAssetById(assetId: string, newName: string): Promise<string | null>;
  moveAssetsTo(assetIds: string[], targetRel: string, conflict: string): Promise<string | null>;
  openDropState(state: DropRequest): void;
  closeDropState(): void;
  setDropOver(rel: string | null): void;
  runDrop(mode: "copy" | "move", conflict: string): Promise<string | null>;
  assetAbsPath(asset: Asset): string | null;
  openFolderOps(req: FolderOpsRequest): void;
  closeFolderOps(): void;
  openNamePrompt(req: NamePromptRequest): void;
  closeNamePrompt(): void;
  openSfModal(editingId?: string | null): void;
  closeSfModal(): void;
  openTagModal(): void;
  closeTagModal(): void;
  askConfirm(req: ConfirmRequest): void;
  closeConfirm(): void;
  openDupModal(): Promise<void>;
  closeDupModal(): void;
  loadDuplicates(): Promise<void>;
  trashDuplicates(ids: string[]): Promise<void>;
  setCleanupPolicy(p: string): void;
  previewCleanup(groupHashes?: string[] | null): Promise<void>;
  executeCleanup(): Promise<void>;
  closeCleanupPlan(): void;
  restoreBatch(batchId: string): Promise<void>;
  refreshCleanupBatches(): Promise<void>;
  openPerfModal(): Promise<void>;
  closePerfModal(): void;
  loadPerf(): Promise<void>;
  exportDiagnostics(targetDir: string): Promise<ExportResult | null>;
  showToast(text: string | null, undo?: UndoAction | null): void;
  runUndo(): Promise<void>;
  seedAcceptanceDemo(): Promise<void>;
}

export type AppState = AppData & AppActions;

export function initialAppData(): AppData {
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
    selected: [],
    detailId: null,
    canvasStates: {},
    scanning: false,
    scanProgress: "",
    toast: null,
    undoAction: null,
    confirmState: null,
    searchMeta: null,
    tagModalOpen: false,
    sfModal: { open: false, editingId: null },
    dupOpen: false,
    dupReport: null,
    dupLoading: false,
    durationsChecked: {},
    perfOpen: false,
    perfState: null,
    perfLoading: false,
    exporting: false,
    exportResult: null,
    cleanupPolicy: "keep_shortest",
    cleanupPlan: null,
    cleanupPlanLoading: false,
    cleanupBusy: false,
    cleanupResult: null,
    cleanupRestore: null,
    cleanupBatches: [],
    cleanupBatchesLoading: false,
    folders: [],
    folderOps: null,
    folderBusy: false,
    dropState: null,
    dropOverRel: null,
    namePrompt: null,
  };
}

// Raised at the start of every recompute; a run whose value is no longer
// current drops whatever its awaited command answered.
let recomputeSeq = 0;
// The one pending hide timer of the toast line.
let toastTimer: ReturnType<typeof setTimeout> | null = null;

const ROOT_LABEL = "根目录";

/** Number of entries of a reply member that is a list, or the number itself. */
function countOf(v: unknown, fallback?: unknown): number {
  if (Array.isArray(v)) return v.length;
  if (typeof v === "number") return v;
  if (fallback !== undefined) return countOf(fallback);
  return 0;
}

function hasTag(a: Asset | undefined, tagId: string): boolean {
  return !!a && (a.tags ?? []).some((t) => t.id === tagId);
}

export const appStore = create<AppState>()((set, get) => {
  /** Reloads after a successful change; answers the reload's error text, or null. */
  const reloadAfterChange = async (): Promise<string | null> => {
    try {
      await get().refreshActive();
      return null;
    } catch (e) {
      return errorText(e);
    }
  };

  /** Reload, then show the success message — or the reload's failure instead. */
  const settle = async (success: string | null, undo?: UndoAction): Promise<void> => {
    const failed = await reloadAfterChange();
    if (failed !== null) get().showToast(failed);
    else if (success !== null) get().showToast(success, undo);
  };

  /**
   * A folder rename or move: its own failure is the reply (the dialog shows
   * it); on success a folder filter follows the new path and the lists reload.
   */
  const changeFolderPath = async (
    relPath: string,
    call: (lib: number) => Promise<{ rel_path: string }>,
    failText: string,
    doneText: (to: string) => string,
  ): Promise<string | null> => {
    const lib = get().activeLibId;
    if (lib == null) return "请先选择素材库";
    set({ folderBusy: true });
    try {
      let r;
      try {
        r = await call(lib);
      } catch (e) {
        return errorText(e) || failText;
      }
      const f = rewriteFolderFilter(get().filter, relPath, r.rel_path);
      if (f !== get().filter) set({ filter: f });
      await settle(doneText(r.rel_path));
      return null;
    } finally {
      set({ folderBusy: false });
    }
  };

  const reloadLibraries = async (): Promise<string | null> => {
    try {
      set({ libraries: await api.listLibraries() });
      return null;
    } catch (e) {
      return errorText(e);
    }
  };

  /**
   * Ids whose tag state an add (or removal) actually changes, so that the undo
   * touches only those. Assets not in the loaded list count as changed.
   */
  const changedByTag = (ids: string[], tagId: string, add: boolean): string[] => {
    const byId = new Map(get().allAssets.map((a) => [a.id, a] as const));
    return ids.filter((id) => {
      const a = byId.get(id);
      if (!a) return true;
      return add ? !hasTag(a, tagId) : hasTag(a, tagId);
    });
  };

  const resetForLibrary = (id: number | null) =>
    set({ activeLibId: id, filter: { type: "all" }, selected: [], detailId: null });

  /** Wraps a message action: the command's failure becomes the returned text. */
  const messageAction = async (fallback: string, body: () => Promise<void>): Promise<string | null> => {
    try {
      await body();
      return null;
    } catch (e) {
      return errorText(e) || fallback;
    }
  };

  return {
    ...initialAppData(),

    async boot() {
      const appInfo = await api.appInfo();
      const libraries = await api.listLibraries();
      const active = libraries.find((l) => l.active) ?? libraries[0] ?? null;
      set({ appInfo, libraries, activeLibId: active ? active.id : null });
      if (active) await get().refreshActive();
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

    async refreshActive() {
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
      const [allAssets, tags, smartFolders, canvasRows] = await Promise.all([
        api.queryAssets(lib, null),
        api.listTags(lib),
        api.listSmartFolders(),
        api.getCanvasState(lib),
      ]);
      let folders: FolderInfo[] = [];
      try {
        folders = (await api.listFolders(lib)) ?? [];
      } catch {
        folders = [];
      }
      // A library switch while this reload was in flight: the newer reload owns the lists.
      if (get().activeLibId !== lib) return;
      const canvasStates: Record<string, CanvasNodeState> = {};
      for (const row of canvasRows ?? []) canvasStates[row.node_key] = row;
      set({ allAssets: allAssets ?? [], tags: tags ?? [], smartFolders: smartFolders ?? [], folders, canvasStates });
      await get().recompute();
    },

    async recompute() {
      const seq = ++recomputeSeq;
      const { activeLibId: lib, filter, sort } = get();
      if (lib == null) return;
      const current = () => seq === recomputeSeq;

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
          set({ assets: sortedView(get().allAssets, sort), searchMeta: null });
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

      set({ assets: applyFilter(get().allAssets, filter, sort), searchMeta: null });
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

    async addTagToAssets(rawName, ids) {
      const name = rawName.trim();
      if (!name || ids.length === 0) return;
      let tag = get().tags.find((t) => t.name === name);
      let changed: string[];
      if (!tag) {
        tag = await api.createTag(name, null);
        changed = [...ids];
      } else {
        changed = changedByTag(ids, tag.id, true);
      }
      const tagId = tag.id;
      await api.setAssetTags(ids, tagId, true);
      await settle(`已为 ${ids.length} 个素材添加标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, tagId, false);
          await settle(`已撤销：移除了刚添加的标签「${name}」`);
        },
      });
    },

    async removeTagFromAssets(tagId, ids) {
      const tag = get().tags.find((t) => t.id === tagId);
      const changed = changedByTag(ids, tagId, false);
      await api.setAssetTags(ids, tagId, false);
      if (!tag) {
        await settle(null);
        return;
      }
      const name = tag.name;
      await settle(`已从 ${ids.length} 个素材移除标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, tagId, true);
          await settle(`已撤销：恢复了标签「${name}」`);
        },
      });
    },

    async batchSetTag(tagId, ids, add) {
      const tag = get().tags.find((t) => t.id === tagId);
      if (!tag || ids.length === 0) return;
      const name = tag.name;
      const changed = changedByTag(ids, tagId, add);
      await api.setAssetTags(ids, tagId, add);
      await settle(`已为 ${ids.length} 个素材${add ? "添加" : "移除"}标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, tagId, !add);
          await settle(`已撤销：${add ? "移除" : "恢复"}了标签「${name}」`);
        },
      });
    },

    async createTag(rawName) {
      const name = rawName.trim();
      if (!name) return null;
      let created: Tag;
      try {
        created = await api.createTag(name, null);
      } catch (e) {
        get().showToast(errorText(e));
        return null;
      }
      const failed = await reloadAfterChange();
      if (failed !== null) get().showToast(failed);
      return get().tags.find((t) => t.name === name) ?? created;
    },

    async renameTag(tagId, rawName) {
      const name = rawName.trim();
      if (!name) {
        get().showToast("标签名不能为空");
        return false;
      }
      const old = get().tags.find((t) => t.id === tagId);
      if (old && old.name === name) return true;
      try {
        await api.renameTag(tagId, name);
      } catch (e) {
        get().showToast(errorText(e));
        return false;
      }
      const f = get().filter;
      if (old && f.type === "tag" && f.tagName === old.name) set({ filter: { type: "tag", tagName: name } });
      await settle(`标签已重命名为「${name}」`);
      return true;
    },

    async deleteTag(tagId) {
      const tag = get().tags.find((t) => t.id === tagId);
      try {
        await api.deleteTag(tagId);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const f = get().filter;
      if (tag && f.type === "tag" && f.tagName === tag.name) set({ filter: { type: "all" } });
      await settle(tag ? `已删除标签「${tag.name}」，并从 ${tag.count} 个素材上移除` : "标签已删除");
    },

    async saveSmartFolder(id, name, rulesJson, enabled) {
      let saved: SmartFolder;
      try {
        saved = await api.saveSmartFolder(id, name, rulesJson, enabled);
      } catch (e) {
        get().showToast(errorText(e));
        return null;
      }
      await settle(null);
      return saved;
    },

    async toggleSmartFolder(id, enabled) {
      let reply: SmartFolder | null = null;
      try {
        reply = await api.setSmartFolderEnabled(id, enabled);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const name = reply?.name ?? get().smartFolders.find((s) => s.id === id)?.name ?? "";
      await settle(
        enabled ? `已启用智能文件夹「${name}」，规则实时生效` : `已停用智能文件夹「${name}」，不会再参与筛选`,
      );
    },

    async deleteSmartFolder(id) {
      const sf = get().smartFolders.find((s) => s.id === id);
      try {
        await api.deleteSmartFolder(id);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const f = get().filter;
      if (f.type === "smart" && f.smartId === id) set({ filter: { type: "all" } });
      await settle(sf ? `已删除智能文件夹「${sf.name}」` : "智能文件夹已删除");
    },

    async toggleCanvasCollapsed(nodeKey, collapsed) {
      const lib = get().activeLibId;
      if (lib == null) return;
      await api.setCanvasCollapsed(lib, nodeKey, collapsed);
      const prev = get().canvasStates[nodeKey];
      set({
        canvasStates: {
          ...get().canvasStates,
          [nodeKey]: { node_key: nodeKey, x: prev?.x ?? null, y: prev?.y ?? null, collapsed },
        },
      });
    },

    async saveCanvasPositions(updates) {
      const lib = get().activeLibId;
      if (lib == null || updates.length === 0) return;
      const states = { ...get().canvasStates };
      for (const u of updates) {
        states[u.node_key] = { node_key: u.node_key, x: u.x, y: u.y, collapsed: states[u.node_key]?.collapsed ?? false };
      }
      set({ canvasStates: states });
      await api.saveCanvasPositions(lib, updates);
    },

    async clearCanvasPositions() {
      const lib = get().activeLibId;
      if (lib == null) return;
      await api.clearCanvasPositions(lib);
      const states: Record<string, CanvasNodeState> = {};
      for (const [k, v] of Object.entries(get().canvasStates)) states[k] = { ...v, x: null, y: null };
      set({ canvasStates: states });
      get().showToast("已恢复自动布局");
    },

    async reloadFolders() {
      const lib = get().activeLibId;
      if (lib == null) {
        set({ folders: [] });
        return;
      }
      let folders: FolderInfo[];
      try {
        folders = (await api.listFolders(lib)) ?? [];
      } catch {
        folders = [];
      }
      if (get().activeLibId === lib) set({ folders });
    },

    async createFolder(parentRel, name) {
      const lib = get().activeLibId;
      if (lib == null) return "请先选择素材库";
      set({ folderBusy: true });
      try {
        return await messageAction("新建文件夹失败", async () => {
          const r = await api.createFolder(lib, parentRel, name);
          await get().reloadFolders();
          get().showToast(`已新建文件夹「${r.rel_path}」`);
        });
      } finally {
        set({ folderBusy: false });
      }
    },

    async renameFolderPath(relPath, newName) {
      return changeFolderPath(
        relPath,
        (lib) => api.renameFolder(lib, relPath, newName),
        "重命名失败",
        (to) => `已重命名为「${lastSegment(to)}」`,
      );
    },

    async moveFolderPath(relPath, newParent) {
      return changeFolderPath(
        relPath,
        (lib) => api.moveFolder(lib, relPath, newParent),
        "移动失败",
        () => `已移动到「${newParent || ROOT_LABEL}」`,
      );
    },

    async deleteFolderToTrash(relPath) {
      const lib = get().activeLibId;
      if (lib == null) return "请先选择素材库";
      let r;
      try {
        r = await api.deleteFolder(lib, relPath);
      } catch (e) {
        return errorText(e) || "删除文件夹失败";
      }
      if (folderFilterWithin(get().filter, relPath)) set({ filter: { type: "all" } });
      await settle(`已移入回收站：${r.rel_path ?? relPath}（${countOf(r.assets)} 个素材 · 可恢复）`);
      return null;
    },

    async createFile(parentRel, name) {
      const lib = get().activeLibId;
      if (lib == null) return "请先选择素材库";
      let r;
      try {
        r = await api.createFile(lib, parentRel, name);
      } catch (e) {
        return errorText(e) || "新建文件失败";
      }
      get().closeNamePrompt();
      await settle(`已新建文件「${r.rel_path}」`);
      return null;
    },

    async renameAssetById(assetId, newName) {
      const lib = get().activeLibId;
      if (lib == null) return "请先选择素材库";
      let r;
      try {
        r = await api.renameAsset(lib, assetId, newName);
      } catch (e) {
        return errorText(e) || "改名失败";
      }
      get().closeNamePrompt();
      await settle(r.unchanged ? null : `已改名为「${lastSegment(r.rel_path)}」`);
      return null;
    },

    async moveAssetsTo(assetIds, targetRel, conflict) {
      const lib = get().activeLibId;
      if (lib == null) return "请先选择素材库";
      let r;
      try {
        r = await api.moveAssets(lib, assetIds, targetRel, conflict);
      } catch (e) {
        return errorText(e) || "移动失败";
      }
      const skipped = countOf(r.skipped);
      await settle(
        `已移动到「${targetRel || ROOT_LABEL}」${countOf(r.moved)} 项` + (skipped ? `，跳过 ${skipped} 项` : ""),
      );
      return null;
    },

    openDropState(state) {
      set({ dropState: computeDropState(state, get().allAssets) });
    },
    closeDropState: () => set({ dropState: null }),
    setDropOver(rel) {
      if (get().dropOverRel !== rel) set({ dropOverRel: rel });
    },

    async runDrop(mode, conflict) {
      const ds = get().dropState;
      const lib = get().activeLibId;
      if (!ds || lib == null) return "没有可执行的拖放";
      if (ds.kind === "import") {
        let r;
        try {
          r = await api.importPaths(lib, ds.paths, ds.target, mode, conflict);
        } catch (e) {
          return errorText(e) || "操作失败";
        }
        set({ dropState: null });
        const skipped = countOf(r.skipped);
        let text: string;
        if (r.cancelled) {
          text = `已取消：${skipped} 项保留原状`;
        } else {
          text = `${mode === "move" ? "已移动导入" : "已复制导入"} ${countOf(r.items)} 项`;
          if (skipped) text += `，跳过 ${skipped} 项`;
          if (r.scan && typeof r.scan.added === "number") text += `（新增索引 ${r.scan.added}）`;
        }
        await settle(text);
        return null;
      }
      let r;
      try {
        r = await api.moveAssets(lib, ds.assetIds, ds.target, conflict);
      } catch (e) {
        return errorText(e) || "操作失败";
      }
      set({ dropState: null });
      const skipped = r.skipped ?? [];
      let text = `已移动到「${ds.target || ROOT_LABEL}」${countOf(r.moved)} 项`;
      if (skipped.length) text += `，跳过 ${skipped.length} 项（${skipped.map((s) => s.reason).join("；")}）`;
      await settle(text);
      return null;
    },

    assetAbsPath(asset) {
      const lib = get().libraries.find((l) => l.id === asset.library_id);
      if (!lib) return null;
      return lib.path.replace(/\/+$/, "") + "/" + asset.rel_path;
    },

    openFolderOps: (req) => set({ folderOps: req }),
    closeFolderOps: () => set({ folderOps: null }),
    openNamePrompt: (req) => set({ namePrompt: req }),
    closeNamePrompt: () => set({ namePrompt: null }),
    openSfModal: (editingId) => set({ sfModal: { open: true, editingId: editingId ?? null } }),
    closeSfModal: () => set({ sfModal: { open: false, editingId: null } }),
    openTagModal: () => set({ tagModalOpen: true }),
    closeTagModal: () => set({ tagModalOpen: false }),
    askConfirm: (req) => set({ confirmState: req }),
    closeConfirm: () => set({ confirmState: null }),

    async openDupModal() {
      set({ dupOpen: true, cleanupPlan: null, cleanupResult: null, cleanupRestore: null });
      await get().loadDuplicates();
      await get().refreshCleanupBatches();
    },

    closeDupModal: () => set({ dupOpen: false, cleanupPlan: null, cleanupResult: null, cleanupRestore: null }),

    async loadDuplicates() {
      const lib = get().activeLibId;
      if (lib == null) return;
      set({ dupLoading: true });
      try {
        set({ dupReport: await api.findDuplicates(lib) });
      } catch (e) {
        get().showToast("查找重复文件失败：" + errorText(e));
      } finally {
        set({ dupLoading: false });
      }
    },

    async trashDuplicates(ids) {
      if (ids.length === 0) return;
      let r;
      try {
        r = await api.trashAssets(ids);
      } catch (e) {
        get().showToast("移入回收站失败：" + errorText(e));
        return;
      }
      const failed = await reloadAfterChange();
      await get().loadDuplicates();
      const skipped = countOf(r.skipped);
      if (failed !== null) get().showToast(failed);
      else get().showToast(`已移入回收站 ${countOf(r.items, r.moved)} 个文件` + (skipped ? `（跳过 ${skipped} 个）` : ""));
    },

    setCleanupPolicy: (p) => set({ cleanupPolicy: p, cleanupPlan: null, cleanupResult: null, cleanupRestore: null }),

    async previewCleanup(groupHashes) {
      const lib = get().activeLibId;
      if (lib == null) return;
      set({ cleanupPlanLoading: true, cleanupResult: null, cleanupRestore: null });
      try {
        set({ cleanupPlan: await api.planCleanup(lib, get().cleanupPolicy, groupHashes ?? null) });
      } catch (e) {
        get().showToast(errorText(e));
      } finally {
        set({ cleanupPlanLoading: false });
      }
    },

    async executeCleanup() {
      const lib = get().activeLibId;
      const plan = get().cleanupPlan;
      if (lib == null || !plan || get().cleanupBusy) return;
      set({ cleanupBusy: true });
      try {
        let outcome: CleanupOutcome;
        let commandError: string | null = null;
        try {
          outcome = await api.executeCleanup(lib, get().cleanupPolicy, (plan.items ?? []).map((i) => i.asset_id));
        } catch (e) {
          commandError = errorText(e);
          outcome = { ok: false, stage: "error", moved: 0, error: commandError };
        }
        set({ cleanupResult: outcome });
        const failed = await reloadAfterChange();
        await get().loadDuplicates();
        await get().refreshCleanupBatches();
        if (commandError !== null) get().showToast("清理失败（整批未删除）：" + commandError);
        else if (failed !== null) get().showToast(failed);
        else if (outcome.ok)
          get().showToast(
            `已移入安全回收站 ${countOf(outcome.items, outcome.moved)} 个文件，可释放 ${outcome.freed_bytes ?? 0} B（可恢复）`,
          );
        else get().showToast(outcome.error || "清理未执行，整批未删除任何文件");
      } finally {
        set({ cleanupBusy: false });
      }
    },

    closeCleanupPlan: () => set({ cleanupPlan: null, cleanupResult: null, cleanupRestore: null }),

    async restoreBatch(batchId) {
      let out: RestoreOutcome;
      try {
        out = await api.restoreCleanupBatch(batchId);
      } catch (e) {
        get().showToast("恢复失败：" + errorText(e));
        return;
      }
      if (get().cleanupResult?.batch_id === batchId) set({ cleanupRestore: out });
      const failed = await reloadAfterChange();
      await get().loadDuplicates();
      await get().refreshCleanupBatches();
      if (failed !== null) get().showToast(failed);
      else if (out.ok) {
        const restored = out.restored ?? 0;
        get().showToast(`已恢复 ${restored} 个文件（SHA-256 校验 ${out.verified ?? 0}/${restored} 通过）`);
      } else get().showToast(`恢复失败：${out.error || "未知错误"}`);
    },

    async refreshCleanupBatches() {
      set({ cleanupBatchesLoading: true });
      try {
        const r = await api.listCleanupBatches();
        set({ cleanupBatches: r?.batches ?? [] });
      } catch {
        // The list keeps what it had.
      } finally {
        set({ cleanupBatchesLoading: false });
      }
    },

    async openPerfModal() {
      set({ perfOpen: true });
      await get().loadPerf();
    },
    closePerfModal: () => set({ perfOpen: false }),

    async loadPerf() {
      set({ perfLoading: true });
      try {
        set({ perfState: await api.perfReport() });
      } catch (e) {
        get().showToast(errorText(e));
      } finally {
        set({ perfLoading: false });
      }
    },

    async exportDiagnostics(targetDir) {
      set({ exporting: true });
      try {
        const r = await api.exportDiagnostics(targetDir);
        set({ exportResult: r });
        get().showToast(`诊断包已导出：${r.package}（${r.files_count} 个文件）`);
        return r;
      } catch (e) {
        get().showToast("导出失败：" + errorText(e));
        return null;
      } finally {
        set({ exporting: false });
      }
    },

    showToast(text, undo) {
      if (toastTimer !== null) {
        clearTimeout(toastTimer);
        toastTimer = null;
      }
      set({ toast: text, undoAction: undo ?? null });
      if (text) {
        toastTimer = setTimeout(
          () => {
            toastTimer = null;
            set({ toast: null, undoAction: null });
          },
          undo ? 6500 : 4200,
        );
      }
    },

    async runUndo() {
      const undo = get().undoAction;
      if (!undo) return;
      if (toastTimer !== null) {
        clearTimeout(toastTimer);
        toastTimer = null;
      }
      set({ toast: null, undoAction: null });
      await undo.run();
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
});

/** For interface handlers: an action's rejection becomes a toast, never an overlay. */
export function toastOnError(p: Promise<unknown> | unknown): void {
  Promise.resolve(p).catch((e) => appStore.getState().showToast(errorText(e)));
}

export type { DropRequest, DropState };
