// The main store's shape: the data and actions of every slice, side by side.
import type { CanvasActions, CanvasData } from "./canvas";
import type { CleanupActions, CleanupData } from "./cleanup";
import type { DialogsActions, DialogsData } from "./dialogs";
import type { FoldersActions, FoldersData } from "./folders";
import type { LibraryActions, LibraryData } from "./library";
import type { ReportsActions, ReportsData } from "./reports";
import type { SelectionActions, SelectionData } from "./selection";
import type { TagsActions } from "./tags";

export type AppData = LibraryData & SelectionData & CanvasData & FoldersData & CleanupData & ReportsData & DialogsData;

export type AppActions = LibraryActions &
  SelectionActions &
  TagsActions &
  CanvasActions &
  FoldersActions &
  CleanupActions &
  ReportsActions &
  DialogsActions;

export type AppState = AppData & AppActions;
