// Root layout: the boot screen until ready, then top bar, main view and the
// overlays in their stacking order.
import { startTransition, useEffect, useState } from "react";
import { appStore } from "../core/appStore";
import { AssetsView } from "../views/assets/AssetsView";
import { runBootSequence } from "./boot";
import {
  CanvasView, CleanupPlanDialog, ConfirmDialog, DropDialog, DuplicatesDialog, FolderOpsDialog, Lightbox,
  NamePrompt, PerformanceDialog, TagManager, listenWindowDrops,
} from "./slots";
import { Toast } from "./Toast";
import { TopBar } from "./TopBar";
import { UpdateDialog } from "./UpdateDialog";

// The boot steps run once per page, even if the root mounts twice.
let booted = false;

export function AppRoot() {
  const ready = appStore((s) => s.ready);
  const view = appStore((s) => s.view);
  // The screen leaves the boot screen in a transition: the whole tree is
  // rendered in slices while the boot screen stays, and only its commit
  // (and the first layout) runs as one task.
  const [shown, setShown] = useState(ready);
  useEffect(() => {
    if (ready && !shown) startTransition(() => setShown(true));
  }, [ready, shown]);

  useEffect(() => {
    const unlisten = listenWindowDrops();
    if (!booted) {
      booted = true;
      void runBootSequence();
    }
    return unlisten;
  }, []);

  if (!ready || !shown) {
    return (
      <div className="boot-screen">
        <div className="boot-tile">✦</div>
        <div className="boot-text">正在打开本地索引…</div>
        <Toast />
      </div>
    );
  }

  return (
    <div className="app-root">
      <TopBar />
      <main className="app-body">{view === "canvas" ? <CanvasView /> : <AssetsView />}</main>
      <Lightbox />
      <TagManager />
      <DuplicatesDialog />
      <CleanupPlanDialog />
      <PerformanceDialog />
      <FolderOpsDialog />
      <NamePrompt />
      <DropDialog />
      <ConfirmDialog />
      <UpdateDialog />
      <Toast />
    </div>
  );
}
