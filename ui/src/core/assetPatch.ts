// The loaded asset list after a change the page knows the rows of: the rows
// the change touched are fetched by id and put where the whole list, read
// again, would hold them. A row keeps its place across a favourite, a tag, a
// new name or a move (its modification time and its row stay; only the id
// may follow the new path); anything else the page cannot place sends it
// back to the whole list.
import { sha256 } from "@noble/hashes/sha2.js";
import { memberTest, positionsOf, shareJson } from "./sharing";
import type { Asset } from "./types";

export interface AssetChange {
  /** Ids of loaded records the change touched: changed, renamed or gone. */
  ids: readonly string[];
  /** Old id → the id the record has now (new names and moves). */
  renamed?: ReadonlyMap<string, string>;
}

const HEX = "0123456789abcdef";

/** The id the backend gives the asset at this relative path of this library. */
export function assetIdOf(libraryId: number, relPath: string): string {
  const digest = sha256(new TextEncoder().encode(`${libraryId}|${relPath}`));
  let id = "";
  for (let i = 0; i < 12; i++) id += HEX[digest[i] >> 4] + HEX[digest[i] & 15];
  return id;
}

/** The ids whose rows the change is answered with. */
export function idsToFetch(change: AssetChange): string[] {
  return [...new Set(change.ids.map((id) => change.renamed?.get(id) ?? id))];
}

export interface Patched {
  /** The new list; the old one itself when nothing changed. */
  list: Asset[];
  /** Each record of the old list that changed → its new record, or null when it is gone. */
  replaced: Map<Asset, Asset | null>;
}

/**
 * `list` with the touched records replaced by the fetched rows (records that
 * did not change keep their objects), or null when a fetched row has no
 * known place: an id that was not loaded, or a modification time that moved
 * it.
 */
export function patchList(list: readonly Asset[], change: AssetChange, rows: readonly Asset[]): Patched | null {
  const fetched = new Map<string, Asset>();
  for (const r of rows) if (!r.missing) fetched.set(r.id, r);
  if (!change.renamed?.size) return patchInPlace(list, change.ids, fetched);
  const touched = new Set(change.ids);
  const targets = new Set(idsToFetch(change));
  const marked = memberTest(new Set([...touched, ...targets]));
  const placed = new Set<string>();
  const replaced = new Map<Asset, Asset | null>();
  const out: Asset[] = [];
  for (const a of list) {
    if (!marked(a.id)) {
      out.push(a);
    } else if (touched.has(a.id)) {
      const id = change.renamed?.get(a.id) ?? a.id;
      const row = fetched.get(id);
      if (row && !placed.has(id)) {
        if (row.mtime !== a.mtime) return null;
        const shared = shareJson(a, row);
        if (shared !== a) replaced.set(a, shared);
        out.push(shared);
        placed.add(id);
        continue;
      }
      replaced.set(a, null);
    } else {
      // The record that held a path a touched asset took (a replacing move):
      // its row now is the moved asset's, at the moved asset's place.
      replaced.set(a, null);
    }
  }
  for (const id of fetched.keys()) if (!placed.has(id)) return null;
  return { list: replaced.size ? out : (list as Asset[]), replaced };
}

/**
 * The patch of a change that kept every id: the touched records are found
 * by id and replaced where they stand, or taken out when gone, without a
 * pass over the whole list unless one is taken out.
 */
function patchInPlace(list: readonly Asset[], ids: readonly string[], fetched: ReadonlyMap<string, Asset>): Patched | null {
  const at = positionsOf(list, ids);
  for (const id of fetched.keys()) if (!at.has(id)) return null;
  const replaced = new Map<Asset, Asset | null>();
  let out: Asset[] | null = null;
  for (const [id, i] of at) {
    const a = list[i];
    const row = fetched.get(id);
    if (!row) {
      replaced.set(a, null);
      continue;
    }
    if (row.mtime !== a.mtime) return null;
    const shared = shareJson(a, row);
    if (shared === a) continue;
    replaced.set(a, shared);
    (out ??= list.slice())[i] = shared;
  }
  if (replaced.size === 0) return { list: list as Asset[], replaced };
  const gone = [...replaced].filter(([, n]) => n === null);
  if (gone.length) {
    const isGone = new Set(gone.map(([o]) => o));
    out = (out ?? list).filter((a) => !isGone.has(a));
  }
  return { list: out!, replaced };
}
