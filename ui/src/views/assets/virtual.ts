// Windowing arithmetic for the grid and the list: only rows on screen plus a
// margin are rendered; padding stands in for the rest.

export const GRID_GAP = 14;
/** Height of a card's text block under the picture (name, facts, tag chips). */
export const CARD_META_HEIGHT = 76;
export const LIST_ROW_HEIGHT = 54;
export const LIST_ROW_GAP = 4;
export const MARGIN_ROWS = 3;

/** Columns of `repeat(auto-fill, minmax(min, 1fr))` with the given gap. */
export function gridColumns(width: number, minCol: number, gap = GRID_GAP): number {
  if (!(width > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minCol + gap)));
}

export function cardHeight(width: number, cols: number, gap = GRID_GAP): number {
  const colW = cols > 0 ? (width - gap * (cols - 1)) / cols : width;
  const picture = Math.max(0, colW - 12) * 0.75;
  return Math.round(6 + picture + CARD_META_HEIGHT);
}

export interface RowWindow {
  /** Rows rendered, margin included: [start, end). */
  start: number;
  end: number;
  /** Rows actually on screen: [visStart, visEnd). */
  visStart: number;
  visEnd: number;
}

/** Rows of height `stride` from `offset`, seen through a viewport of `height` scrolled to `scrollTop`. */
export function rowWindow(rows: number, stride: number, offset: number, scrollTop: number, height: number, margin = MARGIN_ROWS): RowWindow {
  if (rows <= 0 || stride <= 0) return { start: 0, end: 0, visStart: 0, visEnd: 0 };
  const top = scrollTop - offset;
  const visStart = Math.min(rows, Math.max(0, Math.floor(top / stride)));
  const visEnd = Math.min(rows, Math.max(visStart, Math.ceil((top + height) / stride)));
  return {
    start: Math.max(0, visStart - margin),
    end: Math.min(rows, visEnd + margin),
    visStart,
    visEnd,
  };
}

/** Items of a row window: indices [first, last) rendered, [visFirst, visLast) on screen, and the padding standing in for the rest. */
export interface ItemWindow {
  first: number;
  last: number;
  visFirst: number;
  visLast: number;
  padTop: number;
  padBottom: number;
}

/**
 * The items a row window covers in a list of `count` items laid out `perRow`
 * to a row. Every bound is clamped to the list as it is now, so a window
 * measured for a longer list never indexes past a shorter one.
 */
export function itemWindow(win: RowWindow, count: number, perRow: number, stride: number): ItemWindow {
  const per = Math.max(1, perRow);
  const rows = Math.ceil(Math.max(0, count) / per);
  const end = Math.min(win.end, rows);
  const start = Math.min(win.start, end);
  const visEnd = Math.min(win.visEnd, end);
  const visStart = Math.min(Math.max(win.visStart, start), visEnd);
  const clampItem = (row: number) => Math.min(count, row * per);
  return {
    first: clampItem(start),
    last: clampItem(end),
    visFirst: clampItem(visStart),
    visLast: clampItem(visEnd),
    padTop: start * stride,
    padBottom: (rows - end) * stride,
  };
}

/** Scroll position that brings row `row` into view with the least movement. */
export function scrollToReveal(row: number, stride: number, rowHeight: number, offset: number, scrollTop: number, height: number): number {
  const top = offset + row * stride;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return bottom - height;
  return scrollTop;
}

/** Event by which a windowed grid or list is asked to bring an index on screen. */
export const REVEAL_EVENT = "corvane:reveal-index";

/** Scrolls the asset with this id and index into view (rendering it if windowed out). */
export function revealAsset(id: string, index: number): void {
  const el = document.querySelector(`[data-id="${CSS.escape(id)}"]`) as HTMLElement | null;
  if (el && typeof el.scrollIntoView === "function") {
    el.scrollIntoView({ block: "nearest" });
    return;
  }
  window.dispatchEvent(new CustomEvent(REVEAL_EVENT, { detail: { index } }));
}
