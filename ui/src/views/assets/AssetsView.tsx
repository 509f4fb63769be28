// The library screen: sidebar panel with its resize handle, the main column
// (toolbar, grid or list, scan flag, batch bar), the detail panel and the
// rule editor.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { appStore } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import { DetailPanel, RuleEditor, SidebarContent } from "../../app/slots";
import { AssetGrid } from "./AssetGrid";
import { AssetList } from "./AssetList";
import { BatchBar } from "./BatchBar";
import { FilterEmpty, NoLibraryEmpty } from "./EmptyStates";
import { useAssetShortcuts } from "./shortcuts";
import { Toolbar } from "./Toolbar";

function SidebarResizer() {
  const onPointerDown = (e: ReactPointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const startW = prefsStore.getState().sidebarWidth;
    document.body.classList.add("resizing");
    const move = (ev: PointerEvent) => prefsStore.getState().setSidebarWidth(startW + ev.clientX - startX);
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      document.body.classList.remove("resizing");
      prefsStore.getState().persist();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };
  return (
    <div
      className="sidebar-resizer"
      title="拖拽调整侧栏宽度（双击恢复默认）"
      onPointerDown={onPointerDown}
      onDoubleClick={() => {
        prefsStore.getState().setSidebarWidth(236);
        prefsStore.getState().persist();
      }}
    />
  );
}

// From this many assets the grid or list mounts one frame after the rest of
// the screen, so the first render of a large library is two short tasks.
const STAGED_MOUNT_FROM = 5000;

/** False during the first frame after mounting when `defer` holds, true after. */
function useMountedAfterFrame(defer: boolean): boolean {
  const [ready, setReady] = useState(!defer);
  useEffect(() => {
    if (ready) return;
    const id = requestAnimationFrame(() => setReady(true));
    return () => cancelAnimationFrame(id);
  }, [ready]);
  return ready;
}

function ContentArea() {
  const viewMode = appStore((s) => s.viewMode);
  const empty = appStore((s) => s.assets.length === 0);
  const large = appStore((s) => s.assets.length >= STAGED_MOUNT_FROM);
  const mounted = useMountedAfterFrame(large);
  const scrollRef = useRef<HTMLDivElement>(null);
  return (
    <div className="content-area" ref={scrollRef}>
      {empty ? (
        <FilterEmpty />
      ) : !mounted ? null : viewMode === "list" ? (
        <AssetList scrollRef={scrollRef} />
      ) : (
        <AssetGrid scrollRef={scrollRef} />
      )}
    </div>
  );
}

export function AssetsView() {
  const activeLibId = appStore((s) => s.activeLibId);
  const scanProgress = appStore((s) => s.scanProgress);
  const sidebarWidth = prefsStore((s) => s.sidebarWidth);
  const sfOpen = appStore((s) => s.sfModal.open);
  useAssetShortcuts();

  if (activeLibId == null) {
    return (
      <div className="assets-view no-library">
        <NoLibraryEmpty />
      </div>
    );
  }

  return (
    <div className="assets-view">
      <aside className="sidebar-panel" style={{ width: sidebarWidth }}>
        <SidebarContent />
        <SidebarResizer />
      </aside>
      <section className="main-column">
        <Toolbar />
        <ContentArea />
        {scanProgress ? <div className="scan-flag">{scanProgress}</div> : null}
        <BatchBar />
      </section>
      <DetailPanel />
      {sfOpen ? <RuleEditor /> : null}
    </div>
  );
}
