// Dragging assets out of the window to other applications, through the
// shell's drag-out plugin.
import { appStore } from "../../core/appStore";
import type { Asset } from "../../core/types";
import { invoke } from "../../shell";

/** 1 × 1 fully transparent grey-alpha PNG (68 bytes): no preview follows the pointer. */
export const DRAG_IMAGE_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNoYAAAAQMAga3osnQAAAAASUVORK5CYII=";

let channelSeq = 0;

/** Starts a native drag of the given files; true once the shell accepted it. */
export async function startNativeDrag(paths: readonly string[]): Promise<boolean> {
  if (paths.length === 0) return false;
  // The plugin reports drag progress to a message channel; nothing here listens.
  const onEvent = `__CHANNEL__:${++channelSeq}`;
  try {
    await invoke("plugin:drag|start_drag", {
      item: [...paths],
      image: DRAG_IMAGE_PNG,
      options: { mode: "Copy" },
      onEvent,
    });
    return true;
  } catch (e) {
    console.warn("[corvane] native drag-out unavailable:", e);
    return false;
  }
}

/** The files a drag of this asset carries: the whole selection when it is selected. */
export function dragOutPathsFor(asset: Asset): string[] {
  const s = appStore.getState();
  const ids = s.selected.includes(asset.id) ? s.selected : [asset.id];
  const byId = new Map(s.allAssets.map((a) => [a.id, a] as const));
  byId.set(asset.id, asset);
  const out: string[] = [];
  for (const id of ids) {
    const a = byId.get(id);
    const p = a ? s.assetAbsPath(a) : null;
    if (p) out.push(p);
  }
  return out;
}

export function dragOutAssets(asset: Asset): Promise<boolean> {
  const paths = dragOutPathsFor(asset);
  return paths.length ? startNativeDrag(paths) : Promise.resolve(false);
}
