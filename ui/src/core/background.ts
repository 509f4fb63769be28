// The work the page goes on with after what it shows is drawn: the rest of
// a list arriving and the reloads after changes, each in slices, and the
// sort orders computed ahead. The page is quiet when none of it is pending;
// tests and benchmarks wait for that through `whenQuiet` (on the window as
// `__corvaneWhenQuiet`).

let pending = 0;
let waiting: (() => void)[] = [];

/** Counts `work` as pending background work until it settles; answers it. */
export function inBackground<T>(work: Promise<T>): Promise<T> {
  pending++;
  const done = () => {
    pending--;
    if (pending > 0) return;
    const wake = waiting;
    waiting = [];
    for (const w of wake) w();
  };
  work.then(done, done);
  return work;
}

/** Resolves once no background work is pending (at once when none is). */
export function whenQuiet(): Promise<void> {
  if (pending === 0) return Promise.resolve();
  return new Promise((resolve) => waiting.push(resolve));
}

declare global {
  interface Window {
    __corvaneWhenQuiet?: () => Promise<void>;
  }
}

/** Offers `whenQuiet` to scripts that drive the page from outside. */
export function exposeQuietSignal(): void {
  window.__corvaneWhenQuiet = whenQuiet;
}
