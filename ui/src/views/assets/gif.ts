// Animated GIFs: while a card or row is hovered or selected it shows the GIF
// file itself instead of its still thumbnail.
import { useEffect, useState } from "react";
import { api } from "../../core/api";
import type { Asset } from "../../core/types";
import { convertFileSrc } from "../../shell";

const gifSourceCache = new Map<string, string>();

export function useGifSource(asset: Asset, active: boolean): string | null {
  const isGif = asset.ext === "gif";
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    if (!isGif || !active) {
      setSrc(null);
      return;
    }
    const cached = gifSourceCache.get(asset.id);
    if (cached) {
      setSrc(cached);
      return;
    }
    let live = true;
    api.getAssetFile(asset.id).then(
      (r) => {
        if (!r || typeof r.path !== "string") return;
        const url = convertFileSrc(r.path);
        gifSourceCache.set(asset.id, url);
        if (live) setSrc(url);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [asset.id, isGif, active]);
  return src;
}
