// What every slice of the main store is built from: the store's own set and
// get, and the reload helpers that carry the store's error policy.
//
// Error policy:
// - A command's own failure takes the action's failure path (its message,
//   outcome or returned text).
// - A reload that fails after a successful command does not turn the action
//   into a failure: the reload's error text is shown as the toast instead of
//   the success message, and the action completes as a success.
import { errorText } from "../../shell";
import type { AppState } from "./state";
import type { UndoAction } from "./state";

export type StoreSet = (partial: Partial<AppState>) => void;
export type StoreGet = () => AppState;

export interface StoreContext {
  set: StoreSet;
  get: StoreGet;
  /** Reloads after a successful change; answers the reload's error text, or null. */
  reloadAfterChange(): Promise<string | null>;
  /** Reload, then show the success message — or the reload's failure instead. */
  settle(success: string | null, undo?: UndoAction): Promise<void>;
  /** Wraps a message action: the command's failure becomes the returned text. */
  messageAction(fallback: string, body: () => Promise<void>): Promise<string | null>;
}

export function storeContext(set: StoreSet, get: StoreGet): StoreContext {
  const reloadAfterChange = async (): Promise<string | null> => {
    try {
      await get().refreshActive();
      return null;
    } catch (e) {
      return errorText(e);
    }
  };
  return {
    set,
    get,
    reloadAfterChange,
    async settle(success, undo) {
      const failed = await reloadAfterChange();
      if (failed !== null) get().showToast(failed);
      else if (success !== null) get().showToast(success, undo);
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
