// The window's main store: the active library and its lists, the current
// filter, sort and selection, dialog requests, and every action that talks to
// the backend. The backend holds all data of record; after each change the
// affected lists are reloaded through commands.
//
// The actions live in slices by concern, under store/:
//   library    library lists, boot, scan, reload, filter and sort
//   selection  selection, detail panel, favourite
//   tags       tags and smart folders
//   canvas     canvas node states
//   folders    folder and file operations, asset moves, drops
//   cleanup    duplicates and cleanup
//   reports    performance report and diagnostics export
//   dialogs    dialog requests and the toast line
// store/state.ts holds the shape of the store (types only, below the slices);
// store/context.ts the reload helpers and the error policy the slices share.
import { create } from "zustand";
import { errorText } from "../shell";
import { storeContext } from "./store/context";
import { canvasData, canvasSlice } from "./store/canvas";
import { cleanupData, cleanupSlice } from "./store/cleanup";
import { dialogsData, dialogsSlice } from "./store/dialogs";
import { foldersData, foldersSlice } from "./store/folders";
import { libraryData, librarySlice } from "./store/library";
import { reportsData, reportsSlice } from "./store/reports";
import { selectionData, selectionSlice } from "./store/selection";
import { tagsSlice } from "./store/tags";
import type { AppData, AppState } from "./store/state";

export type { AppActions, AppData, AppState } from "./store/state";
export type { ConfirmRequest, FolderOpsRequest, NamePromptRequest, UndoAction } from "./store/state";
export type { DropRequest, DropState } from "./dropState";

export function initialAppData(): AppData {
  return {
    ...libraryData(),
    ...selectionData(),
    ...canvasData(),
    ...foldersData(),
    ...cleanupData(),
    ...reportsData(),
    ...dialogsData(),
  };
}

export const appStore = create<AppState>()((set, get) => {
  const ctx = storeContext(set, get);
  return {
    ...initialAppData(),
    ...librarySlice(ctx),
    ...selectionSlice(ctx),
    ...tagsSlice(ctx),
    ...canvasSlice(ctx),
    ...foldersSlice(ctx),
    ...cleanupSlice(ctx),
    ...reportsSlice(ctx),
    ...dialogsSlice(ctx),
  };
});

/** For interface handlers: an action's rejection becomes a toast, never an overlay. */
export function toastOnError(p: Promise<unknown> | unknown): void {
  Promise.resolve(p).catch((e) => appStore.getState().showToast(errorText(e)));
}
