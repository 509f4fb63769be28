// Tracks which rows of a windowed grid or list are on screen inside its
// scrolling container. State changes only when the row window changes, so
// scrolling within a row costs no render.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { REVEAL_EVENT, rowWindow, scrollToReveal, type RowWindow } from "./virtual";

const sameWindow = (a: RowWindow, b: RowWindow) =>
  a.start === b.start && a.end === b.end && a.visStart === b.visStart && a.visEnd === b.visEnd;

export function useRowWindow(
  scrollRef: RefObject<HTMLElement | null>,
  bodyRef: RefObject<HTMLElement | null>,
  rows: number,
  stride: number,
  rowHeight: number,
  perRow: number,
): RowWindow {
  const [win, setWin] = useState<RowWindow>({ start: 0, end: Math.min(rows, 12), visStart: 0, visEnd: Math.min(rows, 8) });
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

  useLayoutEffect(() => {
    measure();
  }, [measure]);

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
    const onReveal = (e: Event) => {
      const sc = scrollRef.current;
      const index = (e as CustomEvent<{ index: number }>).detail?.index;
      if (!sc || typeof index !== "number" || perRow <= 0) return;
      const row = Math.floor(index / perRow);
      sc.scrollTop = scrollToReveal(row, stride, rowHeight, offsetOf(), sc.scrollTop, sc.clientHeight);
      measure();
    };
    window.addEventListener(REVEAL_EVENT, onReveal);
    return () => window.removeEventListener(REVEAL_EVENT, onReveal);
  }, [scrollRef, stride, rowHeight, perRow, offsetOf, measure]);

  return win;
}
