// Reading the whole asset list of a library from the backend's list stream:
// one record per line, then an end line with the count, or an error line
// with the text the list command would answer. The body is decoded as it
// arrives and parsed a run of lines at a time, so the first records are in
// hand long before the last ones arrive, and no text of the whole list is
// ever built.
import { yieldToPage } from "../jsonReply";
import type { Asset } from "./types";

/** The stream answered with an error line: the list command's own failure. */
export class ListError {
  constructor(readonly text: string) {}
}

/** Characters parsed at a time between two clock reads. */
const STEP_CHARS = 1 << 18;
/** Script time one slice may take before the reader gives the page its thread. */
const SLICE_MS = 8;

interface EndLine {
  end?: unknown;
  total?: unknown;
  error?: unknown;
}

/**
 * The records of the stream at `url`, in its order. `onRows` sees the records
 * read so far after each run of lines (the same array, growing). Rejects with
 * a ListError for the stream's error line, and with anything else when the
 * stream is unavailable, malformed or cut short.
 */
export async function readListStream(
  url: string,
  onRows?: (rows: readonly Asset[]) => void,
  fetchFn: typeof fetch = fetch.bind(globalThis),
): Promise<Asset[]> {
  const res = await fetchFn(url);
  if (!res.ok || !res.body || !(res.headers.get("Content-Type") ?? "").startsWith("application/x-ndjson")) {
    throw new Error(`list stream unavailable (HTTP ${res.status})`);
  }
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const rows: Asset[] = [];
  let carry = "";
  let end: EndLine | null = null;
  let sliceStart = performance.now();

  // Parses the complete lines of `text` (which ends with a line feed).
  const takeLines = async (text: string) => {
    let from = 0;
    while (from < text.length) {
      let to = text.indexOf("\n", Math.min(from + STEP_CHARS, text.length - 1));
      if (to < 0) to = text.length - 1;
      const lines = text.slice(from, to).split("\n").filter((l) => l.length > 0);
      from = to + 1;
      if (end) throw new Error("list stream: lines after its end");
      const parsed = JSON.parse("[" + lines.join(",") + "]") as (Asset & EndLine)[];
      for (const v of parsed) {
        if (end) throw new Error("list stream: lines after its end");
        if (typeof v.id === "string") rows.push(v);
        else if (typeof v.error === "string") throw new ListError(v.error);
        else if (v.end === true) end = v;
        else throw new Error("list stream: unknown line");
      }
      onRows?.(rows);
      if (performance.now() - sliceStart >= SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
    }
  };

  for (;;) {
    const { done, value } = await reader.read();
    const text = done ? carry + decoder.decode() : carry + decoder.decode(value, { stream: true });
    const cut = text.lastIndexOf("\n");
    carry = text.slice(cut + 1);
    if (cut >= 0) await takeLines(text.slice(0, cut + 1));
    if (done) break;
  }
  if (carry.trim() !== "") throw new Error("list stream: last line without its line feed");
  if (!end) throw new Error("list stream: cut short");
  const total = (end as EndLine).total;
  if (typeof total !== "number" || total !== rows.length) throw new Error("list stream: count differs from its end line");
  return rows;
}
