// Duplicates and cleanup: the duplicates report, the cleanup plan and its
// execution, and restoring a cleanup batch.
import { api } from "../api";
import { errorText } from "../../shell";
import { countOf, type StoreContext } from "./context";
import type { CleanupData, CleanupActions } from "./state";
import type { CleanupOutcome, RestoreOutcome } from "../types";

export function cleanupData(): CleanupData {
  return {
    dupOpen: false,
    dupReport: null,
    dupLoading: false,
    cleanupPolicy: "keep_shortest",
    cleanupPlan: null,
    cleanupPlanLoading: false,
    cleanupBusy: false,
    cleanupResult: null,
    cleanupRestore: null,
    cleanupBatches: [],
    cleanupBatchesLoading: false,
  };
}

export function cleanupSlice({ set, get, reloadAfterChange }: StoreContext): CleanupActions {
  return {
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
  };
}
