// One asset in the grid: picture, badges, quick buttons and facts.
import { memo, useEffect, useMemo, useState, type DragEvent, type MouseEvent } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import { useThumbnail } from "../../core/thumbnails";
import type { Asset } from "../../core/types";
import { formatBytes, formatDurationMs, safeHex } from "../../core/vocab";
import { IconCheck, IconPencil, IconPlay, IconStar, IconEye, KindIcon } from "../../app/icons";
import { dragOutPaths } from "../../app/slots";
import { useGifSource } from "./gif";
import { HighlightText } from "./highlight";

const CARD_TIP_HINT = "双击或空格预览 · 拖到文件夹移动 · 拖到访达复制";
export const TAG_FALLBACK_COLOR = "#96a08c";

export function tileTint(kind: string): string {
  switch (kind) {
    case "doc":
      return "tint-green";
    case "audio":
      return "tint-amber";
    case "psd":
    case "raw":
    case "font":
    case "other":
      return "tint-violet";
    default:
      return "tint-blue";
  }
}

export function tileLabel(ext: string): string {
  return ext ? ext.toUpperCase().slice(0, 5) : "FILE";
}

/** Fallback picture: the kind icon for image, video and pdf, else a tinted extension tile. */
export function AssetFallback({ asset, iconSize, small }: { asset: Asset; iconSize: number; small?: boolean }) {
  if (asset.kind === "image" || asset.kind === "video" || asset.kind === "pdf") {
    return (
      <span className="thumb-fallback">
        <KindIcon kind={asset.kind} size={iconSize} />
      </span>
    );
  }
  return (
    <span className={"file-tile " + tileTint(asset.kind) + (small ? " small" : "")}>{tileLabel(asset.ext)}</span>
  );
}

/**
 * How long a card or row drawn while the page scrolls must stay on screen
 * before it asks for its thumbnail: rows that only fly past during a fast
 * scroll ask nothing, which keeps the backend's replies (and the renders they
 * cause) out of the scroll's frames. Cards drawn at rest (the first screen,
 * a change of filter or sort) ask at once.
 */
export const THUMB_SETTLE_MS = 100;

// When anything on the page last scrolled.
let lastScrollAt = Number.NEGATIVE_INFINITY;
if (typeof document !== "undefined") {
  document.addEventListener("scroll", () => (lastScrollAt = performance.now()), { capture: true, passive: true });
}

/** The settle time for a card drawn now: only while a scroll is under way (or just ended). */
export function thumbSettleMs(): number {
  return performance.now() - lastScrollAt < 2 * THUMB_SETTLE_MS ? THUMB_SETTLE_MS : 0;
}

/** The picture source of a card or row and whether it is an animating GIF. */
export function useAssetPicture(asset: Asset, thumbEnabled: boolean, priority: number, gifActive: boolean) {
  // Taken when the card comes into view, so a later scroll does not restart its wait.
  const settleMs = useMemo(() => (thumbEnabled ? thumbSettleMs() : THUMB_SETTLE_MS), [thumbEnabled]);
  const thumb = useThumbnail(asset.id, thumbEnabled, priority, settleMs);
  const gif = useGifSource(asset, gifActive);
  const src = gif ?? thumb;
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  return { src, gifPlaying: !!gif, failed, onError: () => setFailed(true) };
}

export function startAssetDrag(e: DragEvent, id: string) {
  e.preventDefault();
  const s = appStore.getState();
  const ids = s.selected.includes(id) ? s.selected : [id];
  const byId = new Map(s.allAssets.map((a) => [a.id, a] as const));
  const paths = ids
    .map((x) => byId.get(x))
    .filter((a): a is Asset => !!a)
    .map((a) => s.assetAbsPath(a))
    .filter((p): p is string => !!p);
  if (paths.length) dragOutPaths(paths);
}

export function selectByClick(id: string, e: MouseEvent, withDetailFixup: boolean) {
  const s = appStore.getState();
  if (e.metaKey || e.ctrlKey || e.shiftKey) {
    s.toggleSelect(id, true);
    if (withDetailFixup && appStore.getState().detailId == null) appStore.getState().setDetailId(id);
  } else {
    s.toggleSelect(id, false);
  }
}

export function TagChips({ tags, tokens, limit }: { tags: Asset["tags"]; tokens: readonly string[]; limit?: number }) {
  const list = tags ?? [];
  const shown = limit != null ? list.slice(0, limit) : list;
  const rest = list.length - shown.length;
  return (
    <span className="tag-chips">
      {shown.map((t) => {
        const c = safeHex(t.color, TAG_FALLBACK_COLOR);
        return (
          <span key={t.id} className="tag-chip" style={{ background: c + "26", borderColor: c + "66" }}>
            <HighlightText text={t.name} tokens={tokens} />
          </span>
        );
      })}
      {rest > 0 ? <span className="tag-chip more">+{rest}</span> : null}
    </span>
  );
}

export function DurationBadge({ asset }: { asset: Asset }) {
  const d = formatDurationMs(asset.duration_ms);
  if (d) {
    return (
      <span className="dur-badge" title={`真实时长 ${d}（读取自视频媒体元数据）`} aria-label={`视频时长 ${d}`}>
        <IconPlay size={9} />
        {d}
      </span>
    );
  }
  return (
    <span
      className="dur-badge unknown"
      title="未读取到视频时长元数据：显示占位 --:--，不做估算"
      aria-label="视频时长未知（未读取到媒体元数据）"
    >
      --:--
    </span>
  );
}

export interface AssetCardProps {
  asset: Asset;
  selected: boolean;
  marked: boolean;
  tokens: readonly string[];
  thumbEnabled: boolean;
  priority: number;
  pictureHeight: number;
}

export const AssetCard = memo(function AssetCard({ asset, selected, marked, tokens, thumbEnabled, priority, pictureHeight }: AssetCardProps) {
  const [hover, setHover] = useState(false);
  const [focused, setFocused] = useState(false);
  const pic = useAssetPicture(asset, thumbEnabled, priority, hover || selected);
  // The quick buttons exist only while they can be seen, which keeps cards cheap to mount.
  const showQuick = hover || selected || focused || asset.favorite;
  const isGif = asset.ext === "gif";
  const cls =
    "asset-card" + (selected ? " sel" : "") + (marked ? " marked" : "") + (pic.gifPlaying ? " gif-playing" : "") +
    (asset.favorite ? " fav" : "");
  const facts = formatBytes(asset.size) + (asset.width != null && asset.height != null ? ` · ${asset.width}×${asset.height}` : "");
  const stop = (e: MouseEvent) => e.stopPropagation();

  return (
    <article
      className={cls}
      data-id={asset.id}
      data-gif={isGif ? (pic.gifPlaying ? "playing" : "static") : undefined}
      draggable
      title={`${asset.name}\n${asset.rel_path}\n${CARD_TIP_HINT}`}
      tabIndex={0}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      onClick={(e) => selectByClick(asset.id, e, true)}
      onDoubleClick={() => {
        appStore.getState().setDetailId(asset.id);
        prefsStore.getState().openPreview();
      }}
      onDragStart={(e) => startAssetDrag(e, asset.id)}
    >
      <div className="card-pic" style={{ height: pictureHeight }}>
        {pic.src && !pic.failed ? (
          <img src={pic.src} alt="" loading="lazy" draggable={false} onError={pic.onError} />
        ) : (
          <AssetFallback asset={asset} iconSize={30} />
        )}
        <span className="ext-badge">{asset.ext ? asset.ext.toUpperCase() : "—"}</span>
        {asset.kind === "video" ? <DurationBadge asset={asset} /> : null}
        {marked ? <span className="marked-badge">待删除</span> : selected ? <span className="sel-check"><IconCheck size={13} /></span> : null}
        {showQuick ? <div className="quick-btns" onClick={stop} onDoubleClick={stop}>
          <button
            type="button"
            className={"quick-btn" + (asset.favorite ? " on" : "")}
            title={asset.favorite ? "取消收藏" : "收藏"}
            aria-label={asset.favorite ? "取消收藏" : "收藏"}
            onClick={() => toastOnError(appStore.getState().toggleFavorite([asset.id]))}
          >
            <IconStar size={13} filled={asset.favorite} />
          </button>
          <button
            type="button"
            className="quick-btn"
            title="改名"
            aria-label="改名"
            onClick={() =>
              appStore.getState().openNamePrompt({ mode: "rename-asset", parent: "", assetId: asset.id, initial: asset.name })
            }
          >
            <IconPencil size={13} />
          </button>
          <button
            type="button"
            className="quick-btn"
            title="预览（空格）"
            aria-label="预览（空格）"
            onClick={() => {
              appStore.getState().setDetailId(asset.id);
              prefsStore.getState().openPreview();
            }}
          >
            <IconEye size={13} />
          </button>
        </div> : null}
      </div>
      <div className="card-meta">
        <div className="card-name">
          <HighlightText text={asset.name} tokens={tokens} />
        </div>
        <div className="card-facts">{facts}</div>
        {asset.tags && asset.tags.length ? <TagChips tags={asset.tags} tokens={tokens} limit={3} /> : null}
      </div>
    </article>
  );
});
