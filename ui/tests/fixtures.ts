// Small record builders for tests.
import type { Asset, Library, Tag } from "../src/core/types";

export function asset(id: string, over: Partial<Asset> = {}): Asset {
  return {
    id,
    library_id: 1,
    rel_path: over.rel_path ?? `${id}.png`,
    name: over.name ?? `${id}.png`,
    ext: "png",
    kind: "image",
    size: 100,
    mtime: 1000,
    ctime: 1000,
    width: null,
    height: null,
    duration_ms: null,
    favorite: false,
    missing: false,
    created_at: 1000,
    tags: [],
    color: null,
    color_family: null,
    ...over,
  };
}

export function library(id: number, over: Partial<Library> = {}): Library {
  return {
    id,
    path: `/lib${id}`,
    name: `lib${id}`,
    added_at: 0,
    last_scanned_at: null,
    active: false,
    asset_count: 0,
    ...over,
  };
}

export const tag = (id: string, name: string, count = 0): Tag => ({ id, name, color: null, count });
