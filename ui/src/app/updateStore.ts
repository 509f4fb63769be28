// What the top bar knows about updates: the dialog's open flag and whether a
// newer version was announced during this run.
import { create } from "zustand";

export interface UpdateState {
  open: boolean;
  hasUpdate: boolean;
  latest: string | null;
  openModal(): void;
  closeModal(): void;
  setAvailable(latest: string): void;
}

export const updateStore = create<UpdateState>()((set) => ({
  open: false,
  hasUpdate: false,
  latest: null,
  openModal: () => set({ open: true }),
  closeModal: () => set({ open: false }),
  setAvailable: (latest) => set({ hasUpdate: true, latest }),
}));
