// The search popover floats below the search box; while it is open the
// toolbar keeps room for it, so the results start below the popover and stay
// visible and clickable while the user types.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";

/** Space between the popover's lower edge and the first results. */
const ROOM_MARGIN = 8;

/**
 * Height for the spacer `roomRef` (the toolbar's last row) that makes the
 * toolbar end below the popover inside `wrapRef`; 0 while it is closed.
 */
export function usePopoverRoom(open: boolean, wrapRef: RefObject<HTMLElement | null>, roomRef: RefObject<HTMLElement | null>): number {
  const [room, setRoom] = useState(0);

  const measure = useCallback(() => {
    const pop = wrapRef.current?.querySelector(".search-popover");
    const spacer = roomRef.current;
    if (!pop || !spacer) return;
    // The spacer's top does not depend on its own height, so this settles at once.
    const next = Math.max(0, Math.ceil(pop.getBoundingClientRect().bottom + ROOM_MARGIN - spacer.getBoundingClientRect().top));
    setRoom((prev) => (prev === next ? prev : next));
  }, [wrapRef, roomRef]);

  // After every render of the toolbar: rows above the spacer (the search
  // summary strip arriving with the first search) move it.
  useLayoutEffect(() => {
    if (open) measure();
    else setRoom(0);
  });

  useEffect(() => {
    if (!open) return;
    const pop = wrapRef.current?.querySelector(".search-popover");
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(measure) : null;
    if (pop) ro?.observe(pop);
    if (wrapRef.current?.parentElement) ro?.observe(wrapRef.current.parentElement);
    window.addEventListener("resize", measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [open, wrapRef, measure]);

  return room;
}

/**
 * Calls `close` after a mouse press outside `wrapRef` while `open`. It runs
 * once the press is over (released, or turned into a drag): closing at the
 * press would take the popover's room away and move the results under the
 * pointer between the press and the release, and the click would be lost.
 */
export function useCloseOnPressOutside(open: boolean, wrapRef: RefObject<HTMLElement | null>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const afterPress = () => {
      document.removeEventListener("mouseup", afterPress);
      document.removeEventListener("dragstart", afterPress);
      // After the click that follows the release has reached its target.
      timer = setTimeout(close, 0);
    };
    const onDown = (e: MouseEvent) => {
      if (wrapRef.current && wrapRef.current.contains(e.target as Node)) return;
      document.addEventListener("mouseup", afterPress);
      document.addEventListener("dragstart", afterPress);
    };
    document.addEventListener("mousedown", onDown);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("mouseup", afterPress);
      document.removeEventListener("dragstart", afterPress);
      if (timer) clearTimeout(timer);
    };
  }, [open, wrapRef, close]);
}
