// Ascending orders of the loaded asset list by each sort field, computed in
// slices so that a list of 300,000 assets never blocks the page. Each record
// gets its sort key once (a number: the value itself, or the rank of its
// name or kind in the collation), and the positions of the list are sorted
// by key and then by the rank of the id, which gives exactly the order of
// the plain comparison (sortAssets), ties included. Every sort starts from
// an order near its result, which the sort then runs through quickly.
import { sliceClock, sortYielding } from "./slicedSort";
import type { Asset } from "./types";

const zhCollator = new Intl.Collator("zh");
const defaultCollator = new Intl.Collator();

/** Hexadecimal digits that fit exactly in a double. */
const EXACT_HEX = 13;

/** Lowercase hexadecimal digits only. */
function isHex(id: string): boolean {
  for (let k = 0; k < id.length; k++) {
    const c = id.charCodeAt(k);
    if (!((c >= 48 && c <= 57) || (c >= 97 && c <= 102))) return false;
  }
  return true;
}

/** The positions 0 … n−1, or from n−1 down (a plain loop: Array.from with a callback is far slower). */
function positions(n: number, reversed: boolean): number[] {
  const out: number[] = new Array(n);
  for (let i = 0; i < n; i++) out[i] = reversed ? n - 1 - i : i;
  return out;
}

/** Rank of each position's id in the default collation (0 for the first). */
async function idRanks(list: readonly Asset[]): Promise<Float64Array> {
  const n = list.length;
  const ranks = new Float64Array(n);
  const tick = sliceClock();
  // Lowercase hexadecimal ids of one length collate as their code points do,
  // which for a leading run of digits is the order of the number they write.
  const len = n ? list[0].id.length : 0;
  let hex = true;
  const keys = new Float64Array(n);
  for (let i = 0; i < n && hex; i++) {
    const id = list[i].id;
    hex = id.length === len && isHex(id);
    keys[i] = parseInt(id.slice(0, EXACT_HEX), 16);
    if ((i & 4095) === 4095) await tick();
  }
  if (hex) {
    const sorted = keys.slice().sort();
    await tick();
    let distinct = true;
    for (let i = 1; i < n && distinct; i++) distinct = sorted[i] !== sorted[i - 1];
    if (distinct) {
      for (let i = 0; i < n; i++) {
        ranks[i] = lowerBound(sorted, keys[i]);
        if ((i & 16383) === 16383) await tick();
      }
      return ranks;
    }
  }
  const byId = await sortYielding(
    positions(n, false),
    (x, y) => defaultCollator.compare(list[x].id, list[y].id),
  );
  for (let r = 0; r < n; r++) ranks[byId[r]] = r;
  return ranks;
}

function lowerBound(sorted: Float64Array, v: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Positions of the list in an order close to the collation's order of their
 * names, found by plain string comparisons: each character stands for its
 * rank among the distinct characters at the collation's primary strength.
 * The collation then only mends what this order left out of place (case,
 * accents, and whatever is decided beyond single characters), which costs
 * few comparisons.
 */
async function nearNameOrder(list: readonly Asset[]): Promise<number[]> {
  const n = list.length;
  const start = positions(n, false);
  const tick = sliceClock();
  const seen = new Uint8Array(0x110000);
  const points: number[] = [];
  for (let i = 0; i < n; i++) {
    const name = list[i].name;
    for (let k = 0; k < name.length; k++) {
      const cp = name.codePointAt(k)!;
      if (cp > 0xffff) k++;
      if (!seen[cp]) {
        seen[cp] = 1;
        points.push(cp);
      }
    }
    if ((i & 511) === 511) await tick();
  }
  // One code unit per rank, above the control characters.
  if (points.length > 0xffff - 0x21) return start;
  const primary = new Intl.Collator("zh", { sensitivity: "base" });
  const chars = points.map((cp) => String.fromCodePoint(cp)).sort(primary.compare);
  const unit = new Uint16Array(0x110000);
  let rank = 0;
  for (let i = 0; i < chars.length; i++) {
    if (i > 0 && primary.compare(chars[i - 1], chars[i]) !== 0) rank++;
    unit[chars[i].codePointAt(0)!] = 0x21 + rank;
  }
  await tick();
  const keys: string[] = new Array(n);
  const buf: number[] = [];
  for (let i = 0; i < n; i++) {
    const name = list[i].name;
    buf.length = 0;
    for (let k = 0; k < name.length; k++) {
      const cp = name.codePointAt(k)!;
      if (cp > 0xffff) k++;
      buf.push(unit[cp]);
    }
    keys[i] = String.fromCharCode.apply(null, buf);
    if ((i & 511) === 511) await tick();
  }
  return sortYielding(start, (x, y) => (keys[x] < keys[y] ? -1 : keys[x] > keys[y] ? 1 : 0));
}

/**
 * Each position's rank of its name in the collation (names it holds equal
 * share one), and the positions in that order.
 */
async function nameKeys(list: readonly Asset[]): Promise<{ keys: Float64Array; start: number[] }> {
  const near = await nearNameOrder(list);
  const order = await sortYielding(near, (x, y) => zhCollator.compare(list[x].name, list[y].name));
  const keys = new Float64Array(list.length);
  const tick = sliceClock();
  let rank = 0;
  for (let i = 0; i < order.length; i++) {
    if (i > 0 && zhCollator.compare(list[order[i - 1]].name, list[order[i]].name) !== 0) rank = i;
    keys[order[i]] = rank;
    if ((i & 511) === 511) await tick();
  }
  return { keys, start: order };
}

/**
 * Each position's sort key for the field (the value, or its rank in the
 * collation), and the positions in an order near the sorted one to start from.
 */
async function fieldKeys(list: readonly Asset[], field: string): Promise<{ keys: Float64Array; start: number[] }> {
  if (field === "name") return nameKeys(list);
  const n = list.length;
  const keys = new Float64Array(n);
  const tick = sliceClock();
  // The list arrives newest first: reversed, it is nearly in ascending order
  // of time already, which the sort runs through quickly.
  const start = positions(n, field !== "size" && field !== "kind");
  switch (field) {
    case "size":
      for (let i = 0; i < n; i++) {
        keys[i] = list[i].size ?? 0;
        if ((i & 16383) === 16383) await tick();
      }
      break;
    case "kind": {
      // Few distinct kinds: each record takes the number of its kind in the
      // order first met, and the kinds are collated once.
      const seen = new Map<string, number>();
      for (let i = 0; i < n; i++) {
        const k = list[i].kind;
        let at = seen.get(k);
        if (at === undefined) {
          at = seen.size;
          seen.set(k, at);
        }
        keys[i] = at;
        if ((i & 16383) === 16383) await tick();
      }
      const kinds = [...seen.keys()].sort(defaultCollator.compare);
      const rankOf = new Float64Array(kinds.length);
      kinds.forEach((k, i) => {
        rankOf[seen.get(k)!] = i > 0 && defaultCollator.compare(kinds[i - 1], k) === 0 ? rankOf[seen.get(kinds[i - 1])!] : i;
      });
      for (let i = 0; i < n; i++) keys[i] = rankOf[keys[i]];
      break;
    }
    default:
      for (let i = 0; i < n; i++) {
        keys[i] = list[i].mtime ?? 0;
        if ((i & 16383) === 16383) await tick();
      }
  }
  return { keys, start };
}

/**
 * Positions sorted by small whole keys (ranks below the list's length), ties
 * by id rank, without comparing: the positions in id order are dealt into
 * one bucket per key.
 */
async function byFewKeys(keys: Float64Array, idRank: Float64Array): Promise<number[]> {
  const n = keys.length;
  const tick = sliceClock();
  const byId = new Uint32Array(n);
  for (let i = 0; i < n; i++) byId[idRank[i]] = i;
  const starts = new Uint32Array(n + 1);
  for (let i = 0; i < n; i++) starts[keys[i] + 1]++;
  for (let k = 0; k < n; k++) starts[k + 1] += starts[k];
  await tick();
  const out: number[] = new Array(n);
  for (let j = 0; j < n; j++) {
    const i = byId[j];
    out[starts[keys[i]]++] = i;
    if ((j & 16383) === 16383) await tick();
  }
  return out;
}

// The id ranks of a list, kept while the list is current.
const idRankCache = new WeakMap<readonly Asset[], Promise<Float64Array>>();

/** The list in ascending order of the field, ids breaking ties; computed in slices. */
export async function ascendingOrder(list: readonly Asset[], field: string): Promise<Asset[]> {
  let ids = idRankCache.get(list);
  if (!ids) {
    ids = idRanks(list);
    idRankCache.set(list, ids);
  }
  const { keys, start } = await fieldKeys(list, field);
  const r = await ids;
  const n = list.length;
  const order = field === "kind" ? await byFewKeys(keys, r) : await sortYielding(start, (x, y) => keys[x] - keys[y] || r[x] - r[y]);
  const out: Asset[] = new Array(n);
  for (let i = 0; i < n; i++) out[i] = list[order[i]];
  return out;
}
