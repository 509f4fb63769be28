// The canvas view's stored node states: collapse and positions.
import { api } from "../api";
import type { StoreContext } from "./context";
import type { CanvasData, CanvasActions } from "./state";
import type { CanvasNodeState } from "../types";

export function canvasData(): CanvasData {
  return { canvasStates: {} };
}

export function canvasSlice({ set, get }: StoreContext): CanvasActions {
  return {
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
  };
}
