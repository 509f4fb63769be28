// Folders and files of the active library: the folder tree, folder and file
// operations, asset moves and renames, and drops onto the window.
import { api } from "../api";
import { errorText } from "../../shell";
import { folderFilterWithin, lastSegment, rewriteFolderFilter } from "../filtering";
import { computeDropState } from "../dropState";
import { assetIdOf } from "../assetPatch";
import { countOf, type Change, type StoreContext } from "./context";
import type { FoldersData, FoldersActions } from "./state";
import type { FolderInfo, MoveAssetsReply } from "../types";

export function foldersData(): FoldersData {
  return { folders: [], folderBusy: false, dropState: null, dropOverRel: null };
}

const ROOT_LABEL = "根目录";

/**
 * What a move touched: each moved asset now has the id of its new path, and
 * a replaced occupant of that path is gone with its tag links and canvas key.
 * Canvas keys follow the moves, and a replaced folder leaves the folder list;
 * a reply of another shape reloads the whole library.
 */
function movedChange(lib: number, r: MoveAssetsReply): Change | undefined {
  if (!Array.isArray(r.moved)) return undefined;
  const renamed = new Map<string, string>();
  for (const m of r.moved) {
    if (typeof m?.id !== "string" || typeof m.rel_path !== "string") return undefined;
    renamed.set(m.id, assetIdOf(lib, m.rel_path));
  }
  return { ids: [...renamed.keys()], renamed, tags: true, canvas: true, folders: true };
}

export function foldersSlice({ set, get, settle, messageAction }: StoreContext): FoldersActions {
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

  return {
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
      const renamed = new Map(r.unchanged ? [] : [[assetId, assetIdOf(lib, r.rel_path)]]);
      await settle(r.unchanged ? null : `已改名为「${lastSegment(r.rel_path)}」`, undefined, {
        ids: [assetId],
        renamed,
        canvas: true,
      });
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
        undefined,
        movedChange(lib, r),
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
      await settle(text, undefined, movedChange(lib, r));
      return null;
    },
  };
}
