// Reports and diagnostics: the performance report and the diagnostics export.
import { api } from "../api";
import { errorText } from "../../shell";
import type { StoreContext } from "./context";
import type { ReportsData, ReportsActions } from "./state";

export function reportsData(): ReportsData {
  return { perfOpen: false, perfState: null, perfLoading: false, exporting: false, exportResult: null };
}

export function reportsSlice({ set, get }: StoreContext): ReportsActions {
  return {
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
  };
}
