// Mount points for the views and hooks that the root layout hosts but that
// are built elsewhere (canvas, sidebar, detail panel, rule editor, dialogs,
// window drops, automation). Each one is swapped for its real module here,
// and nowhere else.
import type { ReactNode } from "react";

function Region({ slot, className }: { slot: string; className?: string }): ReactNode {
  return <div className={"slot-region" + (className ? " " + className : "")} data-slot={slot} />;
}

/** The canvas view (the "文件画布" tab). */
export const CanvasView = () => <Region slot="canvas" className="canvas-slot" />;
/** The sidebar panel's content: kinds, colours, folders, smart folders, tags. */
export { SidebarContent } from "../views/sidebar/Sidebar";
/** The detail panel: docked beside the asset grid, or floating over the canvas. */
export { DetailPanel } from "../views/detail/DetailPanel";
/** The smart-folder rule editor, shown only while open. */
export { RuleEditor } from "../views/rules/RuleEditor";

// Overlays: each renders nothing while its store request is closed.
export { Lightbox } from "../views/dialogs/Lightbox";
export { TagManager } from "../views/dialogs/TagManager";
export const DuplicatesDialog = (): ReactNode => null;
export const CleanupPlanDialog = (): ReactNode => null;
export const PerformanceDialog = (): ReactNode => null;
export const FolderOpsDialog = (): ReactNode => null;
export { NamePrompt } from "../views/dialogs/NamePrompt";
export const DropDialog = (): ReactNode => null;
export { ConfirmDialog } from "../views/dialogs/ConfirmDialog";

/** Subscribes to the window's file-drop events; returns the unsubscribe. */
export function listenWindowDrops(): () => void {
  return () => {};
}

/** Applies the command-line automation switches once after boot. */
export async function runCliAutomation(): Promise<void> {}

/** Native drag-out of files for the given absolute paths. */
export function dragOutPaths(_paths: string[]): void {}

export interface SelftestModule {
  runUiSelftest(): Promise<void>;
}
export interface StatesModule {
  showState(name: string): Promise<void>;
}

export function loadSelftestModule(): Promise<SelftestModule> {
  return Promise.reject("ui self-test module is not part of this build");
}

export function loadStatesModule(): Promise<StatesModule> {
  return Promise.reject("ui states module is not part of this build");
}
