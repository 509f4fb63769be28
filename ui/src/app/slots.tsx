// Mount points for the views and hooks that the root layout hosts but that
// are built elsewhere (canvas, sidebar, detail panel, rule editor, dialogs,
// window drops, automation). Each one is swapped for its real module here,
// and nowhere else.
import { startNativeDrag } from "../views/folderops/dragOut";

/** The canvas view (the "文件画布" tab). */
export { CanvasView } from "../views/canvas/CanvasView";
/** The sidebar panel's content: kinds, colours, folders, smart folders, tags. */
export { SidebarContent } from "../views/sidebar/Sidebar";
/** The detail panel: docked beside the asset grid, or floating over the canvas. */
export { DetailPanel } from "../views/detail/DetailPanel";
/** The smart-folder rule editor, shown only while open. */
export { RuleEditor } from "../views/rules/RuleEditor";

// Overlays: each renders nothing while its store request is closed.
export { Lightbox } from "../views/dialogs/Lightbox";
export { TagManager } from "../views/dialogs/TagManager";
export { DuplicatesDialog } from "../views/cleanup/DuplicatesDialog";
export { CleanupPlanDialog } from "../views/cleanup/CleanupPlanDialog";
export { PerformanceDialog } from "../views/cleanup/PerformanceDialog";
export { FolderOpsDialog } from "../views/folderops/FolderOpsDialog";
export { NamePrompt } from "../views/dialogs/NamePrompt";
export { DropDialog } from "../views/folderops/DropDialog";
export { ConfirmDialog } from "../views/dialogs/ConfirmDialog";

/** Subscribes to the window's file-drop events; returns the unsubscribe. */
export { listenWindowDrops } from "../views/folderops/drops";

/** Applies the command-line automation switches once after boot. */
export { runCliAutomation } from "../automation/switches";

/** Native drag-out of files for the given absolute paths. */
export function dragOutPaths(paths: string[]): void {
  void startNativeDrag(paths);
}

export interface SelftestModule {
  runUiSelftest(): Promise<void>;
}
export interface StatesModule {
  showState(name: string): Promise<void>;
}

export function loadSelftestModule(): Promise<SelftestModule> {
  return import("../automation/uiselftest");
}

export function loadStatesModule(): Promise<StatesModule> {
  return import("../automation/uistates");
}
