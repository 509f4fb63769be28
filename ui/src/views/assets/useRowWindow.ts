// Tracks which rows of a windowed grid, list or tree are on screen inside its
// scrolling container and hands back the items to render. State changes only
// when the row window changes, so scrolling within a row costs no render; the
// items are bounded by the list of the render that reads them.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { REVEAL_EVENT, itemWindow, rowWindow, scrollToReveal, type ItemWindow, type RowWindow } from "./virtual";

const sameWindow = (a: RowWindow, b: RowWindow) =>
  a.start === b.start && a.end === b.end && a.visStart === b.visStart && a.visEnd === b.visEnd;

/**
 * `count` items, `perRow` to a row, rows `stride` apart and `rowHeight` high,
 * laid out in `bodyRef` inside the scrolling `scrollRef`. Answers to the
 * reveal event only when `reveal` is set (the asset grid and list). `measure`
 * takes the window from the scroll position at once, without waiting for a frame.
 */
export function useRowWindow(
  scrollRef: RefObject<HTMLElement | null>,
  bodyRef: RefObject<HTMLElement | null>,
  count: number,
  perRow: number,
  stride: number,
  rowHeight: number,
  reveal = true,
): ItemWindow & { measure: () => void } {
  const per = Math.max(1, perRow);
  const rows = Math.ceil(Math.max(0, count) / per);
  const [win, setWin] = useState<RowWindow>(() => ({ start: 0, end: Math.min(rows, 12), visStart: 0, visEnd: Math.min(rows, 8) }));
  const frame = useRef(0);

  const offsetOf = useCallback(() => {
    const sc = scrollRef.current;
    const body = bodyRef.current;
    if (!sc || !body) return 0;
    return body.getBoundingClientRect().top - sc.getBoundingClientRect().top + sc.scrollTop;
  }, [scrollRef, bodyRef]);

  const measure = useCallback(() => {
    frame.current = 0;
    const sc = scrollRef.current;
    if (!sc) return;
    const next = rowWindow(rows, stride, offsetOf(), sc.scrollTop, sc.clientHeight || window.innerHeight);
    setWin((prev) => (sameWindow(prev, next) ? prev : next));
  }, [scrollRef, rows, stride, offsetOf]);

  // After every render: content above the body (a sidebar group opening, the
  // toolbar wrapping) moves it without a scroll or a resize of the container.
  useLayoutEffect(() => {
    measure();
  });

  useEffect(() => {
    const sc = scrollRef.current;
    if (!sc) return;
    const onScroll = () => {
      if (!frame.current) frame.current = requestAnimationFrame(measure);
    };
    sc.addEventListener("scroll", onScroll, { passive: true });
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(onScroll) : null;
    ro?.observe(sc);
    return () => {
      sc.removeEventListener("scroll", onScroll);
      ro?.disconnect();
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [scrollRef, measure]);

  useEffect(() => {
    if (!reveal) return;
    const onReveal = (e: Event) => {
      const sc = scrollRef.current;
      const index = (e as CustomEvent<{ index: number }>).detail?.index;
      if (!sc || typeof index !== "number") return;
      const row = Math.floor(index / per);
      sc.scrollTop = scrollToReveal(row, stride, rowHeight, offsetOf(), sc.scrollTop, sc.clientHeight);
      measure();
    };
    window.addEventListener(REVEAL_EVENT, onReveal);
    return () => window.removeEventListener(REVEAL_EVENT, onReveal);
  }, [reveal, scrollRef, stride, rowHeight, per, offsetOf, measure]);

  return { ...itemWindow(win, count, per, stride), measure };
}
