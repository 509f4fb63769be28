// Files dropped onto the window (from the file manager, or our own cards
// dragged out and back): which folder receives them, and whether they are
// imported or moved inside the library.
import { appStore } from "../../core/appStore";
import { DRAG_EVENTS, listen } from "../../shell";

interface DropPayload {
  paths?: unknown;
  position?: { x?: unknown; y?: unknown } | null;
}

/** The folder row or canvas folder node under a position given in physical pixels. */
export function dropFolderAt(x: number, y: number, doc: Document = document): { found: boolean; rel: string } {
  const dpr = (doc.defaultView?.devicePixelRatio || 1) as number;
  const el = typeof doc.elementFromPoint === "function" ? doc.elementFromPoint(x / dpr, y / dpr) : null;
  const holder = el?.closest("[data-drop-folder]");
  if (!holder) return { found: false, rel: "" };
  return { found: true, rel: holder.getAttribute("data-drop-folder") ?? "" };
}

function positionOf(p: DropPayload | null | undefined): { x: number; y: number } {
  const x = Number(p?.position?.x);
  const y = Number(p?.position?.y);
  return { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 };
}

/** The found folder; else the folder of a folder filter; else the root. */
export function dropTargetFor(position: { x: number; y: number }): string {
  const hit = dropFolderAt(position.x, position.y);
  if (hit.found) return hit.rel;
  const f = appStore.getState().filter;
  return f.type === "folder" ? f.path : "";
}

/** Paths all inside the library become a move of their indexed assets; anything else an import. */
export function routeDroppedPaths(paths: readonly string[], target: string): void {
  const s = appStore.getState();
  const lib = s.libraries.find((l) => l.id === s.activeLibId);
  if (!lib) return;
  const root = lib.path.replace(/\/+$/, "");
  const inside = root !== "" && paths.length > 0 && paths.every((p) => p.startsWith(root + "/"));
  if (inside) {
    const byRel = new Map<string, string>();
    for (const a of s.allAssets) if (!a.missing) byRel.set(a.rel_path, a.id);
    const assetIds: string[] = [];
    for (const p of paths) {
      const id = byRel.get(p.slice(root.length + 1));
      if (id && !assetIds.includes(id)) assetIds.push(id);
    }
    if (assetIds.length === 0) {
      s.showToast("没有可移动的素材：请拖素材卡片到目标文件夹");
      return;
    }
    s.openDropState({ kind: "move", paths: [], assetIds, target });
    return;
  }
  s.openDropState({ kind: "import", paths: [...paths], assetIds: [], target });
}

function hover(payload: unknown): void {
  const { x, y } = positionOf(payload as DropPayload);
  const hit = dropFolderAt(x, y);
  appStore.getState().setDropOver(hit.found ? hit.rel : null);
}

function drop(payload: unknown): void {
  const s = appStore.getState();
  s.setDropOver(null);
  if (s.dropState) return;
  const p = payload as DropPayload;
  const paths = Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === "string" && x !== "") : [];
  routeDroppedPaths(paths, dropTargetFor(positionOf(p)));
}

/** Subscribes to the window's file-drop events; returns the unsubscribe. */
export function listenWindowDrops(): () => void {
  const offs: (() => void)[] = [];
  try {
    offs.push(listen(DRAG_EVENTS.enter, hover));
    offs.push(listen(DRAG_EVENTS.over, hover));
    offs.push(listen(DRAG_EVENTS.drop, drop));
    offs.push(listen(DRAG_EVENTS.leave, () => appStore.getState().setDropOver(null)));
  } catch (e) {
    console.warn("[corvane] drag-drop listener unavailable:", e);
  }
  return () => {
    for (const off of offs) off();
  };
}
