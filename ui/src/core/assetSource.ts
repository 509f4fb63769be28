// Asset rows from the backend beyond the command client: the whole list of a
// library read from the list stream as it arrives (with the list command as
// the fallback where no stream is offered), its first screenful on its own,
// and the rows of given ids after a change. Both answer the same records, in the same text, as the list
// command.
import { api } from "./api";
import { ListError, readListStream } from "./listStream";
import { invoke, listUrl } from "../shell";
import type { Asset } from "./types";

/** The rows of these ids that exist in the library, in the order asked; unknown ids are left out. */
export function getAssetsByIds(libraryId: number, ids: string[]): Promise<Asset[]> {
  return invoke<Asset[]>("get_assets_by_ids", { libraryId, ids });
}

/** The first `count` records of the library's whole list, in its order (a short read, answered at once). */
export function getFirstAssets(libraryId: number, count: number): Promise<Asset[]> {
  return invoke<Asset[]>("get_first_assets", { libraryId, count });
}

/**
 * Every asset of the library, in the list command's order. `onRows` sees the
 * rows read so far while the stream arrives. A stream that is not offered,
 * or breaks off, is replaced by the list command; the stream's own error
 * line rejects with its text, as the command would.
 */
export async function loadAllAssets(libraryId: number, onRows?: (rows: readonly Asset[]) => void): Promise<Asset[]> {
  const url = listUrl(libraryId);
  if (url) {
    try {
      return await readListStream(url, onRows);
    } catch (e) {
      if (e instanceof ListError) throw e.text;
      console.warn("[corvane] list stream unavailable, asking the list command:", e);
    }
  }
  return (await api.queryAssets(libraryId, null)) ?? [];
}
