// Dialog requests and the toast line: which dialog is open with what, and the
// one message (with its optional undo) shown at the bottom of the window.
import type { StoreContext } from "./context";
import type { DialogsData, DialogsActions } from "./state";

export function dialogsData(): DialogsData {
  return {
    toast: null,
    undoAction: null,
    confirmState: null,
    tagModalOpen: false,
    sfModal: { open: false, editingId: null },
    folderOps: null,
    namePrompt: null,
  };
}

// The one pending hide timer of the toast line.
let toastTimer: ReturnType<typeof setTimeout> | null = null;

function clearToastTimer(): void {
  if (toastTimer !== null) {
    clearTimeout(toastTimer);
    toastTimer = null;
  }
}

export function dialogsSlice({ set, get }: StoreContext): DialogsActions {
  return {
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

    showToast(text, undo) {
      clearToastTimer();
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
      clearToastTimer();
      set({ toast: null, undoAction: null });
      await undo.run();
    },
  };
}
