// A stable sort that gives the page its thread back between slices, for
// lists long enough that one sort call would block it: blocks are sorted
// natively, then merged pairwise. Same result as Array.prototype.sort with the
// same comparison (both are stable).
import { yieldToPage } from "../jsonReply";

const BLOCK = 2048;
const SLICE_MS = 8;

/** Calls `yieldToPage` once the running slice has taken its share of time. */
export function sliceClock(): () => Promise<void> | null {
  let start = performance.now();
  return () => {
    if (performance.now() - start < SLICE_MS) return null;
    return yieldToPage().then(() => {
      start = performance.now();
    });
  };
}

export async function sortYielding<T>(items: readonly T[], cmp: (a: T, b: T) => number): Promise<T[]> {
  const n = items.length;
  let src = items.slice();
  if (n <= BLOCK) return src.sort(cmp);
  const tick = sliceClock();
  for (let lo = 0; lo < n; lo += BLOCK) {
    const block = src.slice(lo, lo + BLOCK).sort(cmp);
    for (let k = 0; k < block.length; k++) src[lo + k] = block[k];
    await tick();
  }
  let dst: T[] = new Array(n);
  for (let width = BLOCK; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n);
      const hi = Math.min(lo + 2 * width, n);
      // Runs already in order (an input near its sorted order) are copied.
      if (mid >= hi || cmp(src[mid], src[mid - 1]) >= 0) {
        for (let k = lo; k < hi; k++) dst[k] = src[k];
        continue;
      }
      let i = lo;
      let j = mid;
      let k = lo;
      while (i < mid && j < hi) {
        // The left run wins ties: that keeps the sort stable.
        dst[k++] = cmp(src[j], src[i]) < 0 ? src[j++] : src[i++];
        if ((k & 1023) === 0) await tick();
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    [src, dst] = [dst, src];
  }
  return src;
}
