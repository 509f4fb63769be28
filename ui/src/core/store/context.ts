// What every slice of the main store is built from: the store's own set and
// get, and the reload helpers that carry the store's error policy.
//
// Error policy:
// - A command's own failure takes the action's failure path (its message,
//   outcome or returned text).
// - A reload that fails after a successful command does not turn the action
//   into a failure: the reload's error text is shown as the toast instead of
//   the success message, and the action completes as a success.
//
// Cost of a change: where the page knows which assets a change touched
// (favourite, tags, a new name, a move), only those rows are read again and
// put in place, with the small lists the change touched; the result equals
// a full reload. Everything else reloads the whole library.
import { api } from "../api";
import { inBackground } from "../background";
import { errorText } from "../../shell";
import { idsToFetch, patchList, type AssetChange } from "../assetPatch";
import { getAssetsByIds } from "../assetSource";
import { carryOrdersAcross, isViewOf, replacedIn, viewAfter, warmSortedViews } from "../filtering";
import { carryIdIndex, noteReplaced, positionsOf, shareJson } from "../sharing";
import type { Asset, CanvasNodeState, FolderInfo } from "../types";
import type { AppState, UndoAction } from "./state";

export type StoreSet = (partial: Partial<AppState>) => void;
export type StoreGet = () => AppState;

/** What a change touched: asset rows by id, and which of the small lists. */
export interface Change extends AssetChange {
  tags?: boolean;
  smartFolders?: boolean;
  canvas?: boolean;
  folders?: boolean;
}

export interface StoreContext {
  set: StoreSet;
  get: StoreGet;
  /** Reloads after a successful change; answers the reload's error text, or null. */
  reloadAfterChange(change?: Change): Promise<string | null>;
  /**
   * Reload (of what the change touched, when given), then show the success
   * message — or the reload's failure instead.
   */
  settle(success: string | null, undo?: UndoAction, change?: Change): Promise<void>;
  /**
   * Shows an edit of loaded records at once, in both lists, ahead of the
   * command and the reload that brings the backend's rows; `edit` answers
   * null to leave a record as it is. Answers what puts the records back as
   * they were (those not replaced again since), for a command that failed.
   */
  showEdit(ids: readonly string[], edit: (a: Asset) => Asset | null): () => void;
  /** Wraps a message action: the command's failure becomes the returned text. */
  messageAction(fallback: string, body: () => Promise<void>): Promise<string | null>;
}

/** True when each replaced record kept its id (none gone), so the ids stand in the same places. */
function idsKept(replaced: ReadonlyMap<Asset, Asset | null>): boolean {
  for (const [o, n] of replaced) if (!n || n.id !== o.id) return false;
  return true;
}

export function storeContext(set: StoreSet, get: StoreGet): StoreContext {
  /** The reload of a change: its rows and lists, or the whole library. */
  const refreshChanged = async (change: Change): Promise<void> => {
    const lib = get().activeLibId;
    if (lib == null) return;
    const ids = idsToFetch(change);
    // A failed look-up (a backend without it, for one) falls back to the whole list.
    const rowsReply: Promise<Asset[] | null> = ids.length
      ? getAssetsByIds(lib, ids).then((r) => (Array.isArray(r) ? r : null), () => null)
      : Promise.resolve([]);
    const [rows, tags, smartFolders, canvasRows, folders] = await Promise.all([
      rowsReply,
      change.tags ? api.listTags(lib) : null,
      change.smartFolders ? api.listSmartFolders() : null,
      change.canvas ? api.getCanvasState(lib) : null,
      change.folders ? api.listFolders(lib).then((f) => f ?? [], (): FolderInfo[] => []) : null,
    ]);
    if (get().activeLibId !== lib) return;
    const before = get().allAssets;
    const patched = rows ? patchList(before, change, rows) : null;
    if (!patched) return get().refreshActive();
    const allAssets = patched.list;
    const s = get();
    const next: Partial<AppState> = { allAssets };
    let shown: Asset[] | null = null;
    if (allAssets !== before) {
      // The patch keeps every other record in its place.
      if (allAssets.length === before.length && idsKept(patched.replaced)) carryIdIndex(before, allAssets);
      carryOrdersAcross(before, allAssets, patched.replaced);
      noteReplaced(before, allAssets, patched.replaced);
      shown = viewAfter(s.assets, before, allAssets, patched.replaced, s.filter, s.sort);
      if (shown) next.assets = shown;
    } else if (isViewOf(s.assets, before, s.filter, s.sort)) {
      shown = s.assets;
    }
    if (tags) next.tags = shareJson(s.tags, tags);
    if (smartFolders) next.smartFolders = shareJson(s.smartFolders, smartFolders);
    if (folders) next.folders = shareJson(s.folders, folders);
    if (canvasRows) {
      const canvasStates: Record<string, CanvasNodeState> = {};
      for (const row of canvasRows) canvasStates[row.node_key] = row;
      next.canvasStates = shareJson(s.canvasStates, canvasStates);
    }
    set(next);
    // A view that follows from the loaded list is complete; a search or a
    // smart folder asks the backend again.
    if (!shown) await get().recompute();
    void warmSortedViews(allAssets, () => get().allAssets === allAssets);
  };

  /** Puts each loaded record's replacement in its place in both lists, the view kept exact where it can be. */
  const replaceShown = (replacing: ReadonlyMap<Asset, Asset>) => {
    const { allAssets, assets, filter, sort } = get();
    const at = positionsOf(allAssets, [...replacing.keys()].map((a) => a.id));
    const changed = new Map<Asset, Asset>();
    for (const [a, b] of replacing) if (allAssets[at.get(a.id) ?? -1] === a) changed.set(a, b);
    if (changed.size === 0) return;
    const nextAll = allAssets.slice();
    for (const [a, b] of changed) nextAll[at.get(a.id)!] = b;
    if (idsKept(changed)) carryIdIndex(allAssets, nextAll);
    carryOrdersAcross(allAssets, nextAll, changed);
    noteReplaced(allAssets, nextAll, changed);
    // The shown list follows exactly where it is a filter of the loaded
    // one; a search's own records are replaced in place and follow with
    // the reload.
    const shown = viewAfter(assets, allAssets, nextAll, changed, filter, sort) ?? replacedIn(assets, changed);
    set({ allAssets: nextAll, assets: shown });
  };

  const reloadAfterChange = async (change?: Change): Promise<string | null> => {
    try {
      await (change ? inBackground(refreshChanged(change)) : get().refreshActive());
      return null;
    } catch (e) {
      return errorText(e);
    }
  };
  return {
    set,
    get,
    reloadAfterChange,
    async settle(success, undo, change) {
      const failed = await reloadAfterChange(change);
      if (failed !== null) get().showToast(failed);
      else if (success !== null) get().showToast(success, undo);
    },
    showEdit(ids, edit) {
      const all = get().allAssets;
      const index = positionsOf(all, ids);
      const changed = new Map<Asset, Asset>();
      for (const id of ids) {
        const i = index.get(id);
        if (i === undefined || changed.has(all[i])) continue;
        const b = edit(all[i]);
        if (b) changed.set(all[i], b);
      }
      replaceShown(changed);
      // Each replacement still shown goes back to the record it replaced.
      return () => replaceShown(new Map([...changed].map(([a, b]) => [b, a])));
    },
    async messageAction(fallback, body) {
      try {
        await body();
        return null;
      } catch (e) {
        return errorText(e) || fallback;
      }
    },
  };
}

/** Number of entries of a reply member that is a list, or the number itself. */
export function countOf(v: unknown, fallback?: unknown): number {
  if (Array.isArray(v)) return v.length;
  if (typeof v === "number") return v;
  if (fallback !== undefined) return countOf(fallback);
  return 0;
}
