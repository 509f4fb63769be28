// How the toolbar's text and chosen kinds and tags become the search filter.
import { appStore } from "../../core/appStore";
import type { Filter } from "../../core/types";

export const SEARCH_DEBOUNCE_MS = 220;

/** Kinds always offered as chips; the rest of the kind order only once chosen. */
export const ALWAYS_OFFERED_KINDS = ["image", "video", "pdf", "doc", "audio", "other"];

export function currentSearchParts(f: Filter): { kinds: string[]; tagIds: string[] } {
  return f.type === "search" ? { kinds: [...(f.kinds ?? [])], tagIds: [...(f.tagIds ?? [])] } : { kinds: [], tagIds: [] };
}

/** The filter that applying (text, kinds, tagIds) leads to, or null for "leave it". */
export function searchFilterFor(current: Filter, text: string, kinds: string[], tagIds: string[]): Filter | null {
  const query = text.trim();
  if (!query && kinds.length === 0 && tagIds.length === 0) {
    return current.type === "search" ? { type: "all" } : null;
  }
  return { type: "search", query, kinds, tagIds };
}

export function applySearch(text: string, kinds: string[], tagIds: string[]): Promise<void> {
  const s = appStore.getState();
  const next = searchFilterFor(s.filter, text, kinds, tagIds);
  return next ? s.setFilter(next) : Promise.resolve();
}

export const toggled = (list: string[], v: string) => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

/** Clears every search condition: "all" when the filter is a search. */
export function clearSearchFilter(): Promise<void> {
  const s = appStore.getState();
  return s.filter.type === "search" ? s.setFilter({ type: "all" }) : Promise.resolve();
}
