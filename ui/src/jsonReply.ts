// Decoding of command replies without one long script task: a large reply
// whose top level is an array is cut at its element boundaries and parsed a
// slice at a time, giving the page back its thread between slices. The
// result equals JSON.parse of the whole text.

/** Replies below this many characters are parsed in one go. */
export const LARGE_REPLY = 1 << 20;
/** Script time one slice may take before the decoder yields. */
const SLICE_MS = 8;
/** Characters scanned and parsed at a time between two clock reads. */
const STEP_CHARS = 1 << 16;

const QUOTE = 34;
const BACKSLASH = 92;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;
const COMMA = 44;

/** Gives the thread back for one turn of the event loop (no timer clamping). */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === "undefined") return new Promise((r) => setTimeout(r, 0));
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      resolve();
    };
    ch.port2.postMessage(null);
  });
}

/**
 * The body of a response as text, decoded a chunk at a time with the thread
 * given back between slices (Response.text() decodes a large body in one task).
 */
export async function readBodyYielding(res: Response): Promise<string> {
  if (!res.body || typeof TextDecoder === "undefined") return res.text();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  let sliceStart = performance.now();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
    if (performance.now() - sliceStart >= SLICE_MS) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
  parts.push(decoder.decode());
  return parts.join("");
}

/** Index just past the string whose opening quote is at `at`. */
function skipString(text: string, at: number): number {
  let i = at + 1;
  for (;;) {
    const q = text.indexOf('"', i);
    if (q < 0) throw new SyntaxError("unterminated string in reply");
    let bs = 0;
    for (let k = q - 1; text.charCodeAt(k) === BACKSLASH; k--) bs++;
    if (bs % 2 === 0) return q + 1;
    i = q + 1;
  }
}

function firstNonSpace(text: string, from: number): number {
  let i = from;
  while (i < text.length && text.charCodeAt(i) <= 32) i++;
  return i;
}

/**
 * JSON.parse, in slices when the text is a large array. `large` and `step`
 * (characters scanned between two clock reads) are the defaults but in tests.
 */
export async function parseJsonYielding(text: string, large = LARGE_REPLY, step = STEP_CHARS): Promise<unknown> {
  const start = firstNonSpace(text, 0);
  if (text.length < large || text.charCodeAt(start) !== OPEN_BRACKET) return JSON.parse(text);

  const out: unknown[] = [];
  let chunkStart = start + 1;
  let sliceStart = performance.now();
  const take = (part: unknown[]) => {
    for (const v of part) out.push(v);
  };
  // Parses the elements between chunkStart and end; only an empty array may
  // have nothing there (a blank between two cuts is a missing element).
  const flush = (end: number, last: boolean) => {
    if (firstNonSpace(text, chunkStart) >= end) {
      if (last && chunkStart === start + 1) return;
      throw new SyntaxError("missing element in reply");
    }
    take(JSON.parse("[" + text.slice(chunkStart, end) + "]") as unknown[]);
  };
  // Every turn starts at an element boundary (chunkStart, depth 0).
  for (;;) {
    // Quick cut: after the first "}" that is followed by ",{" one step on. If
    // that "}" lies in a string or deeper than the top level, the piece does
    // not parse as a list of elements; when it parses, the cut was right.
    const probe = text.indexOf("},{", chunkStart + step);
    if (probe >= 0) {
      let part: unknown[] | null = null;
      try {
        part = JSON.parse("[" + text.slice(chunkStart, probe + 1) + "]") as unknown[];
      } catch {
        part = null;
      }
      if (part) {
        take(part);
        chunkStart = probe + 2;
        if (performance.now() - sliceStart >= SLICE_MS) {
          await yieldToPage();
          sliceStart = performance.now();
        }
        continue;
      }
    }
    // Exact cut: scan from the boundary, through strings and nesting, to the
    // last top-level comma of at least one step (or the closing bracket).
    let depth = 0;
    let i = chunkStart;
    let lastBoundary = -1;
    while (i < text.length && (lastBoundary < 0 || i - chunkStart < step)) {
      const c = text.charCodeAt(i);
      if (c === QUOTE) {
        i = skipString(text, i);
        continue;
      }
      if (c === OPEN_BRACE || c === OPEN_BRACKET) depth++;
      else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
        if (depth === 0) {
          flush(i, true);
          if (firstNonSpace(text, i + 1) !== text.length) throw new SyntaxError("unexpected text after reply");
          return out;
        }
        depth--;
      } else if (c === COMMA && depth === 0) lastBoundary = i;
      i++;
    }
    if (i >= text.length) throw new SyntaxError("unterminated array in reply");
    flush(lastBoundary, false);
    chunkStart = lastBoundary + 1;
    if (performance.now() - sliceStart >= SLICE_MS) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
}
