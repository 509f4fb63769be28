// Loads what the preview of one asset needs, by kind. Whenever the asset's id,
// kind or extension changes, everything is cleared and late replies of the
// earlier asset are ignored.
import { useEffect, useState } from "react";
import { api } from "../../core/api";
import type { Asset } from "../../core/types";
import { convertFileSrc, errorText } from "../../shell";
import { WEB_IMAGE_EXTS } from "./previewKinds";

export interface AssetInfo {
  width?: number | null;
  height?: number | null;
  duration_ms?: number | null;
  codec?: string | null;
  bitrate?: number | null;
  sample_rate?: number | null;
  channels?: number | null;
  font?: { family?: string | null; style?: string | null } | null;
  archive?: {
    entries?: { name: string; size: number; is_dir: boolean }[];
    total?: number;
    truncated?: boolean;
    limit?: number;
  } | null;
  [k: string]: unknown;
}

export interface DocText {
  text: string;
  truncated: boolean;
}

export interface PreviewData {
  /** Asset URL of the file itself, from get_asset_file. */
  fileUrl: string | null;
  previewUrl: string | null;
  doc: DocText | null;
  error: string | null;
  info: AssetInfo | null;
  coverUrl: string | null;
  loading: boolean;
  mediaError: boolean;
}

export const DOC_MAX_CHARS = 12000;

const EMPTY: PreviewData = {
  fileUrl: null, previewUrl: null, doc: null, error: null, info: null, coverUrl: null, loading: true, mediaError: false,
};

const urlOf = (p: unknown) => (typeof p === "string" && p ? convertFileSrc(p) : null);

export function usePreview(asset: Asset): PreviewData & { setMediaError: () => void } {
  const { id, kind } = asset;
  const ext = (asset.ext ?? "").toLowerCase();
  const key = `${id}|${kind}|${ext}`;
  const [state, setState] = useState<{ key: string; data: PreviewData }>({ key, data: EMPTY });

  useEffect(() => {
    let live = true;
    setState({ key, data: EMPTY });
    const patch = (p: Partial<PreviewData>) => {
      if (live) setState((s) => (s.key === key ? { key, data: { ...s.data, ...p } } : s));
    };
    const keepError = (e: unknown) => patch({ error: errorText(e) });

    const file = () => api.getAssetFile(id).then((f) => patch({ fileUrl: urlOf(f?.path) }), keepError);
    const preview = () => api.ensurePreviewImage(id).then((p) => patch({ previewUrl: urlOf(p) }), keepError);
    // Information and covers are optional: a failure counts as none.
    const info = () => api.assetInfo(id).then((i) => patch({ info: (i as AssetInfo) ?? null }), () => undefined);
    const cover = () => api.ensureCover(id).then((p) => patch({ coverUrl: urlOf(p) }), () => undefined);
    const docText = () =>
      api.getDocText(id, DOC_MAX_CHARS).then((r) => {
        patch({ doc: { text: typeof r?.text === "string" ? r.text : "", truncated: r?.truncated === true } });
      }, keepError);

    const run = async () => {
      switch (kind) {
        case "image":
          await (WEB_IMAGE_EXTS.has(ext) ? file() : preview());
          break;
        case "video":
          await file();
          await info();
          break;
        case "audio":
          await file();
          await info();
          await cover();
          break;
        case "pdf":
          await preview();
          break;
        case "doc":
        case "code":
          await docText();
          break;
        case "psd":
        case "raw":
          await preview();
          await info();
          break;
        case "archive":
        case "font":
          await info();
          break;
      }
    };
    void run().finally(() => patch({ loading: false }));
    return () => {
      live = false;
    };
  }, [id, kind, ext, key]);

  // Until the effect has run for a new asset, nothing of the previous one shows.
  const data = state.key === key ? state.data : EMPTY;
  const setMediaError = () =>
    setState((s) => (s.key !== key || s.data.mediaError ? s : { key, data: { ...s.data, mediaError: true } }));
  return { ...data, setMediaError };
}
