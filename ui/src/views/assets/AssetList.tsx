// The asset list, windowed like the grid: a header row and one fixed-height
// row per visible asset.
import { memo, useMemo, useRef, useState, type MouseEvent, type RefObject } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import { searchTokens } from "../../core/filtering";
import { prefsStore } from "../../core/prefsStore";
import type { Asset } from "../../core/types";
import { formatBytes, formatDateTime, formatDurationMs, kindLabel } from "../../core/vocab";
import { IconStar } from "../../app/icons";
import { AssetFallback, TagChips, selectByClick, startAssetDrag, useAssetPicture } from "./AssetCard";
import { HighlightText } from "./highlight";
import { useRowWindow } from "./useRowWindow";
import { LIST_ROW_GAP, LIST_ROW_HEIGHT } from "./virtual";

interface RowProps {
  asset: Asset;
  selected: boolean;
  marked: boolean;
  tokens: readonly string[];
  thumbEnabled: boolean;
  priority: number;
}

export const AssetListRow = memo(function AssetListRow({ asset, selected, marked, tokens, thumbEnabled, priority }: RowProps) {
  const [hover, setHover] = useState(false);
  const pic = useAssetPicture(asset, thumbEnabled, priority, hover || selected);
  const isGif = asset.ext === "gif";
  const dur = asset.kind === "video" ? formatDurationMs(asset.duration_ms) : "";
  return (
    <div
      className={"al-row" + (selected ? " sel" : "") + (marked ? " marked" : "") + (pic.gifPlaying ? " gif-playing" : "")}
      data-id={asset.id}
      data-gif={isGif ? (pic.gifPlaying ? "playing" : "static") : undefined}
      draggable
      title={asset.rel_path}
      style={{ height: LIST_ROW_HEIGHT }}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={(e) => selectByClick(asset.id, e, false)}
      onDragStart={(e) => startAssetDrag(e, asset.id)}
    >
      <span className="al-thumb">
        {pic.src && !pic.failed ? (
          <img src={pic.src} alt="" loading="lazy" draggable={false} onError={pic.onError} />
        ) : (
          <AssetFallback asset={asset} iconSize={16} small />
        )}
      </span>
      <span className="al-name">
        {marked ? "⊘ " : ""}
        <HighlightText text={asset.name} tokens={tokens} />
      </span>
      <span className="al-kind">
        {kindLabel(asset.kind)}
        {asset.kind === "video" ? (
          dur ? (
            <span className="al-dur" title="真实时长（媒体元数据）"> {dur}</span>
          ) : (
            <span className="al-dur unknown" title="未读取到媒体时长元数据"> --:--</span>
          )
        ) : null}
      </span>
      <span className="al-size">{formatBytes(asset.size)}</span>
      <span className="al-mtime">{formatDateTime(asset.mtime)}</span>
      <span className="al-tags">
        <TagChips tags={asset.tags} tokens={tokens} />
      </span>
      <span className="al-fav">
        <button
          type="button"
          className={"quick-btn" + (asset.favorite ? " on" : "")}
          title={asset.favorite ? "取消收藏" : "收藏"}
          aria-label={asset.favorite ? "取消收藏" : "收藏"}
          onClick={(e: MouseEvent) => {
            e.stopPropagation();
            toastOnError(appStore.getState().toggleFavorite([asset.id]));
          }}
        >
          <IconStar size={13} filled={asset.favorite} />
        </button>
      </span>
    </div>
  );
});

export function AssetList({ scrollRef }: { scrollRef: RefObject<HTMLElement | null> }) {
  const assets = appStore((s) => s.assets);
  const selected = appStore((s) => s.selected);
  const filter = appStore((s) => s.filter);
  const marked = prefsStore((s) => s.marked);
  const bodyRef = useRef<HTMLDivElement>(null);
  const stride = LIST_ROW_HEIGHT + LIST_ROW_GAP;
  const win = useRowWindow(scrollRef, bodyRef, assets.length, 1, stride, LIST_ROW_HEIGHT);
  const tokens = useMemo(() => searchTokens(filter), [filter]);
  const selectedSet = useMemo(() => new Set(selected), [selected]);

  const rows = [];
  for (let i = win.first; i < win.last; i++) {
    const a = assets[i];
    const visible = i >= win.visFirst && i < win.visLast;
    rows.push(
      <AssetListRow
        key={a.id}
        asset={a}
        selected={selectedSet.has(a.id)}
        marked={!!marked[a.id]}
        tokens={tokens}
        thumbEnabled={visible}
        priority={i}
      />,
    );
  }

  return (
    <div className="asset-list">
      <div className="al-head">
        <span />
        <span>名称</span>
        <span>类型</span>
        <span>大小</span>
        <span>修改时间</span>
        <span>标签</span>
        <span>收藏</span>
      </div>
      <div
        ref={bodyRef}
        className="al-body"
        style={{
          paddingTop: win.padTop,
          paddingBottom: win.padBottom,
          rowGap: LIST_ROW_GAP,
        }}
      >
        {rows}
      </div>
    </div>
  );
}
