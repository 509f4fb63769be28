// Thumbnail cache shared by the grid, the list, the detail panel and the
// canvas. Answers (null included) are cached for the life of the page. Calls
// of ensure_thumbnail go through a small scheduler: at most THUMB_CONCURRENCY
// in flight, the most urgent (lowest priority number) first, and a request
// that nobody wants any more is dropped before it starts.
import { useEffect, useState } from "react";
import { api } from "./api";
import { convertFileSrc } from "../shell";

export const THUMB_CONCURRENCY = Math.max(
  2,
  Math.min(8, (typeof navigator !== "undefined" && navigator.hardwareConcurrency) || 4),
);

const thumbnailCache = new Map<string, string | null>();
const thumbnailPending = new Map<string, Promise<string | null>>();

interface Queued {
  id: string;
  priority: number;
  refs: number;
  start: () => void;
}

const queue = new Map<string, Queued>();
let inFlight = 0;
let pumpScheduled = false;

/** Starts queued calls after the current task, so one render's requests are ranked together. */
function schedulePump(): void {
  if (pumpScheduled) return;
  pumpScheduled = true;
  queueMicrotask(() => {
    pumpScheduled = false;
    pump();
  });
}

function pump(): void {
  while (inFlight < THUMB_CONCURRENCY && queue.size > 0) {
    let next: Queued | null = null;
    for (const q of queue.values()) if (!next || q.priority < next.priority) next = q;
    if (!next) return;
    queue.delete(next.id);
    next.start();
  }
}

export interface ThumbnailRequest {
  promise: Promise<string | null>;
  /** Withdraws this interest; the call is dropped if it has not started and nobody else waits. */
  cancel: () => void;
}

export function requestThumbnail(id: string, priority = 0): ThumbnailRequest {
  if (thumbnailCache.has(id)) return { promise: Promise.resolve(thumbnailCache.get(id) ?? null), cancel: () => {} };
  const queued = queue.get(id);
  const pending = thumbnailPending.get(id);
  if (pending) {
    if (queued) {
      queued.refs += 1;
      queued.priority = Math.min(queued.priority, priority);
    }
    let cancelled = false;
    return {
      promise: pending,
      cancel: () => {
        if (cancelled) return;
        cancelled = true;
        release(id);
      },
    };
  }
  let resolve!: (v: string | null) => void;
  const promise = new Promise<string | null>((r) => (resolve = r));
  thumbnailPending.set(id, promise);
  queue.set(id, {
    id,
    priority,
    refs: 1,
    start: () => {
      inFlight += 1;
      api
        .ensureThumbnail(id)
        .then(
          (p) => (typeof p === "string" && p ? p : null),
          () => null,
        )
        .then((path) => {
          thumbnailCache.set(id, path);
          thumbnailPending.delete(id);
          inFlight -= 1;
          resolve(path);
          pump();
        });
    },
  });
  schedulePump();
  let cancelled = false;
  return {
    promise,
    cancel: () => {
      if (cancelled) return;
      cancelled = true;
      release(id);
    },
  };
}

function release(id: string): void {
  const q = queue.get(id);
  if (!q) return; // already running or done: let it finish and fill the cache
  q.refs -= 1;
  if (q.refs <= 0) {
    queue.delete(id);
    thumbnailPending.delete(id);
  }
}

/** Path of the asset's thumbnail, or null when none can be made. */
export function loadThumbnail(id: string): Promise<string | null> {
  return requestThumbnail(id, 0).promise;
}

export function cachedThumbnail(id: string): string | null | undefined {
  return thumbnailCache.get(id);
}

const toUrl = (p: string | null | undefined) => (p ? convertFileSrc(p) : null);

/**
 * The asset URL of an asset's thumbnail for a mounted view. Asks only while
 * enabled, and with `settleMs` only once it has stayed enabled that long, so
 * a view that is on screen for a moment (a card flying past in a fast scroll)
 * asks nothing; a lower priority number is served sooner. A cached answer is
 * shown at once either way.
 */
export function useThumbnail(id: string | null | undefined, enabled = true, priority = 0, settleMs = 0): string | null {
  // The answer is kept with the id it belongs to: on the render where the id
  // changes, the effect below has not run yet, and the previous asset's URL
  // must not be handed out under the new id.
  const [answer, setAnswer] = useState<{ id: string; url: string | null } | null>(() =>
    id && thumbnailCache.has(id) ? { id, url: toUrl(thumbnailCache.get(id)) } : null,
  );
  useEffect(() => {
    if (!id) return;
    if (thumbnailCache.has(id)) {
      // Filled by another view since this one rendered.
      const url = toUrl(thumbnailCache.get(id));
      setAnswer((a) => (a?.id === id && a.url === url ? a : { id, url }));
      return;
    }
    if (!enabled) return;
    let live = true;
    let req: ThumbnailRequest | null = null;
    const ask = () => {
      timer = null;
      req = requestThumbnail(id, priority);
      req.promise.then((p) => {
        if (live) setAnswer({ id, url: toUrl(p) });
      });
    };
    let timer: ReturnType<typeof setTimeout> | null = settleMs > 0 ? setTimeout(ask, settleMs) : null;
    if (settleMs <= 0) ask();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      req?.cancel();
    };
  }, [id, enabled, priority, settleMs]);
  if (!id) return null;
  if (answer?.id === id) return answer.url;
  return thumbnailCache.has(id) ? toUrl(thumbnailCache.get(id)) : null;
}

/** Test hook: forget every cached answer and queued call. */
export function resetThumbnailsForTest(): void {
  thumbnailCache.clear();
  thumbnailPending.clear();
  queue.clear();
  inFlight = 0;
  pumpScheduled = false;
}

export function thumbnailsInFlight(): number {
  return inFlight;
}
