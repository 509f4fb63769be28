// Full-window preview of the asset in the detail panel, stepping through the
// visible list (or the whole library when the filter hides the asset).
import { useEffect, type MouseEvent } from "react";
import { appStore } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import type { Asset } from "../../core/types";
import { formatBytes, kindLabel } from "../../core/vocab";
import { IconChevronLeft, IconChevronRight, IconClose } from "../../app/icons";
import { AssetPreview } from "../detail/AssetPreview";
import { extLabel } from "../detail/previewKinds";
import "../../styles/dialogs.css";

/** The list the lightbox steps through and the shown asset's index in it (−1 when absent). */
export function lightboxSequence(assets: Asset[], allAssets: Asset[], detailId: string | null): { list: Asset[]; index: number } {
  const inVisible = assets.findIndex((a) => a.id === detailId);
  if (inVisible >= 0) return { list: assets, index: inVisible };
  const inAll = allAssets.findIndex((a) => a.id === detailId);
  if (inAll >= 0) return { list: allAssets, index: inAll };
  return { list: assets, index: -1 };
}

const NO_ASSETS: Asset[] = [];

export function Lightbox() {
  const open = prefsStore((s) => s.previewOpen);
  const detailId = appStore((s) => s.detailId);
  // Closed, it neither holds nor looks up the lists: they may hold 300,000
  // assets, and a rendered component keeps what it selected until it renders again.
  const assets = appStore((s) => (open ? s.assets : NO_ASSETS));
  const allAssets = appStore((s) => (open ? s.allAssets : NO_ASSETS));
  const asset = open ? allAssets.find((a) => a.id === detailId) : undefined;
  const shown = open && !!asset;
  const { list, index } = shown ? lightboxSequence(assets, allAssets, detailId) : { list: assets, index: -1 };

  useEffect(() => {
    if (!shown) return;
    const onKey = (e: KeyboardEvent) => {
      const s = appStore.getState();
      const seq = lightboxSequence(s.assets, s.allAssets, s.detailId);
      if (e.key === "Escape" || e.key === " " || e.code === "Space") {
        e.preventDefault();
        prefsStore.getState().closePreview();
      } else if (e.key === "ArrowLeft") {
        e.preventDefault();
        if (seq.index > 0) s.setDetailId(seq.list[seq.index - 1].id);
      } else if (e.key === "ArrowRight") {
        e.preventDefault();
        if (seq.index >= 0 && seq.index < seq.list.length - 1) s.setDetailId(seq.list[seq.index + 1].id);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [shown]);

  if (!shown || !asset) return null;

  const close = () => prefsStore.getState().closePreview();
  // Presses on the backdrop, the middle band or the empty stage close; the picture and controls do not.
  const closeOnSelf = (e: MouseEvent) => {
    if (e.target === e.currentTarget) close();
  };
  const closeOnStage = (e: MouseEvent) => {
    const t = e.target as HTMLElement;
    if (t === e.currentTarget || t.classList.contains("pv-image") || t.classList.contains("pv-video")) close();
  };
  const go = (delta: number) => appStore.getState().setDetailId(list[index + delta].id);
  const prevOk = index > 0;
  const nextOk = index >= 0 && index < list.length - 1;
  const ext = extLabel(asset.ext);

  return (
    <div className="lightbox" role="dialog" aria-modal="true" aria-label="素材预览" onMouseDown={closeOnSelf}>
      <div className="lb-top">
        <span className="lb-name">{asset.name}</span>
        <span className="lb-pos">{index >= 0 ? `${index + 1} / ${list.length}` : kindLabel(asset.kind)}</span>
        <button type="button" className="icon-btn lb-close" title="关闭预览（Esc）" aria-label="关闭预览" onClick={close}>
          <IconClose />
        </button>
      </div>
      <div className="lb-middle" onMouseDown={closeOnSelf}>
        <button
          type="button"
          className="lb-nav"
          title="上一张（←）"
          aria-label="上一张"
          disabled={!prevOk}
          onClick={() => prevOk && go(-1)}
        >
          <IconChevronLeft size={20} />
        </button>
        <div className={"lb-stage kind-" + asset.kind} onMouseDown={closeOnStage}>
          <AssetPreview asset={asset} />
        </div>
        <button
          type="button"
          className="lb-nav"
          title="下一张（→）"
          aria-label="下一张"
          disabled={!nextOk}
          onClick={() => nextOk && go(1)}
        >
          <IconChevronRight size={20} />
        </button>
      </div>
      <div className="lb-foot">
        <span>{`${kindLabel(asset.kind)} · ${ext}`}</span>
        <span>{formatBytes(asset.size)}</span>
        {asset.width != null && asset.height != null ? <span>{`${asset.width} × ${asset.height}`}</span> : null}
        <span className="lb-path">{asset.rel_path}</span>
        <span className="lb-keys">
          <kbd>Esc</kbd> 关闭 <kbd>←</kbd>
          <kbd>→</kbd> 切换 <kbd>空格</kbd> 关闭
        </span>
      </div>
    </div>
  );
}
