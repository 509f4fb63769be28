// Ascending orders of the loaded asset list by each sort field, computed in
// slices so that a list of 300,000 assets never blocks the page. Each record
// gets its sort key once (a number: the value itself, or the rank of its
// name or kind in the collation), and the positions of the list are sorted
// by key and then by the rank of the id, which gives exactly the order of
// the plain comparison (sortAssets), ties included.
import { sliceClock, sortYielding } from "./slicedSort";
import type { Asset } from "./types";

const zhCollator = new Intl.Collator("zh");
const defaultCollator = new Intl.Collator();

const HEX_ID = /^[0-9a-f]+$/;
/** Hexadecimal digits that fit exactly in a double. */
const EXACT_HEX = 13;

/** Rank of each position's id in the default collation (0 for the first). */
async function idRanks(list: readonly Asset[]): Promise<Float64Array> {
  const n = list.length;
  const ranks = new Float64Array(n);
  const tick = sliceClock();
  // Lowercase hexadecimal ids of one length collate as their code points do,
  // which for a leading run of digits is the order of the number they write.
  const len = n ? list[0].id.length : 0;
  if (list.every((a) => a.id.length === len && HEX_ID.test(a.id))) {
    const keys = new Float64Array(n);
    for (let i = 0; i < n; i++) keys[i] = parseInt(list[i].id.slice(0, EXACT_HEX), 16);
    const sorted = keys.slice().sort();
    await tick();
    let distinct = true;
    for (let i = 1; i < n && distinct; i++) distinct = sorted[i] !== sorted[i - 1] || len <= EXACT_HEX;
    if (distinct) {
      for (let i = 0; i < n; i++) ranks[i] = lowerBound(sorted, keys[i]);
      return ranks;
    }
  }
  const byId = await sortYielding(
    Array.from({ length: n }, (_, i) => i),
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

// Names in collation order with their ranks, kept across lists: a reload or
// a change brings mostly the same names back. Names the collation holds
// equal share a rank; a name added later gets a rank between its neighbours.
let sortedNames: string[] = [];
let nameRank = new Map<string, number>();

/** Names added one at a time up to this many; more collate the whole set anew. */
const FEW_NEW_NAMES = 2000;

async function rankAllNames(names: string[]): Promise<void> {
  const sorted = await sortYielding(names, zhCollator.compare);
  const ranks = new Map<string, number>();
  const tick = sliceClock();
  let rank = 0;
  for (let i = 0; i < sorted.length; i++) {
    if (i > 0 && zhCollator.compare(sorted[i - 1], sorted[i]) !== 0) rank = i;
    ranks.set(sorted[i], rank);
    if ((i & 1023) === 1023) await tick();
  }
  sortedNames = sorted;
  nameRank = ranks;
}

/** Puts one name among the ranked ones; false when no rank fits between its neighbours. */
function insertName(name: string): boolean {
  let lo = 0;
  let hi = sortedNames.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (zhCollator.compare(sortedNames[mid], name) < 0) lo = mid + 1;
    else hi = mid;
  }
  const next = sortedNames[lo];
  const prev = lo > 0 ? sortedNames[lo - 1] : undefined;
  let rank: number;
  if (next !== undefined && zhCollator.compare(next, name) === 0) rank = nameRank.get(next)!;
  else {
    const below = prev !== undefined ? nameRank.get(prev)! : (next !== undefined ? nameRank.get(next)! : 0) - 2;
    const above = next !== undefined ? nameRank.get(next)! : below + 2;
    rank = (below + above) / 2;
    if (!(rank > below && rank < above)) return false;
  }
  sortedNames.splice(lo, 0, name);
  nameRank.set(name, rank);
  return true;
}

async function rankNames(list: readonly Asset[]): Promise<void> {
  const fresh = new Set<string>();
  for (const a of list) if (!nameRank.has(a.name)) fresh.add(a.name);
  if (fresh.size === 0) return;
  if (fresh.size <= FEW_NEW_NAMES && sortedNames.length > 0) {
    let fitted = true;
    for (const n of fresh) if (!(fitted = insertName(n))) break;
    if (fitted) return;
  }
  await rankAllNames([...new Set(list.map((a) => a.name))]);
}

/** Each position's sort key for the field: the value, or its rank in the collation. */
async function fieldKeys(list: readonly Asset[], field: string): Promise<Float64Array> {
  const n = list.length;
  const keys = new Float64Array(n);
  switch (field) {
    case "name":
      await rankNames(list);
      for (let i = 0; i < n; i++) keys[i] = nameRank.get(list[i].name)!;
      break;
    case "size":
      for (let i = 0; i < n; i++) keys[i] = list[i].size ?? 0;
      break;
    case "kind": {
      // Few distinct kinds: collate them once.
      const kinds = [...new Set(list.map((a) => a.kind))].sort(defaultCollator.compare);
      const rank = new Map<string, number>();
      kinds.forEach((k, i) => rank.set(k, i > 0 && defaultCollator.compare(kinds[i - 1], k) === 0 ? rank.get(kinds[i - 1])! : i));
      for (let i = 0; i < n; i++) keys[i] = rank.get(list[i].kind)!;
      break;
    }
    default:
      for (let i = 0; i < n; i++) keys[i] = list[i].mtime ?? 0;
  }
  return keys;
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
  const keys = await fieldKeys(list, field);
  const r = await ids;
  // The list arrives newest first: reversed, it is nearly in ascending
  // order of time already, which the sort runs through quickly.
  const n = list.length;
  const start = field === "mtime" ? Array.from({ length: n }, (_, i) => n - 1 - i) : Array.from({ length: n }, (_, i) => i);
  const order = await sortYielding(start, (x, y) => keys[x] - keys[y] || r[x] - r[y]);
  const out: Asset[] = new Array(n);
  for (let i = 0; i < n; i++) out[i] = list[order[i]];
  return out;
}
