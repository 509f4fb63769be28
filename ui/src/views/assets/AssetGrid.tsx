// The asset grid, windowed: a CSS grid whose auto-fill columns are at least
// thumbSize wide; only the rows on screen plus a margin are in the DOM, and
// only cards actually on screen ask for thumbnails, nearest first.
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { appStore } from "../../core/appStore";
import { searchTokens } from "../../core/filtering";
import { prefsStore } from "../../core/prefsStore";
import { AssetCard } from "./AssetCard";
import { useRowWindow } from "./useRowWindow";
import { CARD_META_HEIGHT, GRID_GAP, cardHeight, gridColumns } from "./virtual";

export function AssetGrid({ scrollRef }: { scrollRef: RefObject<HTMLElement | null> }) {
  const assets = appStore((s) => s.assets);
  const selected = appStore((s) => s.selected);
  const filter = appStore((s) => s.filter);
  const thumbSize = prefsStore((s) => s.thumbSize);
  const marked = prefsStore((s) => s.marked);
  const gridRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);

  useLayoutEffect(() => {
    const el = gridRef.current;
    if (!el) return;
    const update = () => setWidth(el.clientWidth);
    update();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const cols = gridColumns(width, thumbSize);
  const cardH = cardHeight(width, cols);
  const stride = cardH + GRID_GAP;
  const win = useRowWindow(scrollRef, gridRef, assets.length, cols, stride, cardH);
  const tokens = useMemo(() => searchTokens(filter), [filter]);
  const selectedSet = useMemo(() => new Set(selected), [selected]);

  const cards = [];
  for (let i = win.first; i < win.last; i++) {
    const a = assets[i];
    const visible = i >= win.visFirst && i < win.visLast;
    cards.push(
      <AssetCard
        key={a.id}
        asset={a}
        selected={selectedSet.has(a.id)}
        marked={!!marked[a.id]}
        tokens={tokens}
        thumbEnabled={visible}
        priority={i}
        pictureHeight={Math.max(0, cardH - 6 - CARD_META_HEIGHT)}
      />,
    );
  }

  return (
    <div
      ref={gridRef}
      className="asset-grid"
      style={{
        gridTemplateColumns: `repeat(auto-fill, minmax(${thumbSize}px, 1fr))`,
        gridAutoRows: `${cardH}px`,
        gap: `${GRID_GAP}px`,
        paddingTop: win.padTop,
        paddingBottom: win.padBottom,
      }}
    >
      {cards}
    </div>
  );
}
