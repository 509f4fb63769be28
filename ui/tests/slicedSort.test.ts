import { describe, expect, it } from "vitest";
import { prepareSortedView, sortedView } from "../src/core/filtering";
import { sortYielding } from "../src/core/slicedSort";
import type { Asset, Sort } from "../src/core/types";
import { asset } from "./fixtures";

// Deterministic pseudo-random numbers, so a failure can be replayed.
function rng(seed: number) {
  let x = seed;
  return () => ((x = (x * 1103515245 + 12345) >>> 0) / 2 ** 32);
}

const zh = new Intl.Collator("zh");
const dc = new Intl.Collator();
/** The plain comparison: collated names and kinds, numbers, ties by collated id, all reversed for desc. */
function reference(list: Asset[], sort: Sort): string[] {
  const sign = sort.dir === "asc" ? 1 : -1;
  const f = (a: Asset, b: Asset) =>
    sort.field === "name" ? zh.compare(a.name, b.name)
    : sort.field === "kind" ? dc.compare(a.kind, b.kind)
    : sort.field === "size" ? a.size - b.size
    : a.mtime - b.mtime;
  return list.slice().sort((a, b) => (f(a, b) || dc.compare(a.id, b.id)) * sign).map((a) => a.id);
}

describe("sorting in slices", () => {
  it.each([0, 1, 2047, 2048, 2049, 5000, 9001])("%i items: same as the native stable sort, ties in input order", async (n) => {
    const r = rng(n + 1);
    const items = Array.from({ length: n }, (_, i) => ({ key: Math.floor(r() * 50), seq: i }));
    const cmp = (a: { key: number }, b: { key: number }) => a.key - b.key;
    const out = await sortYielding(items, cmp);
    expect(out).toEqual(items.slice().sort(cmp));
    expect(items.map((x) => x.seq)).toEqual([...Array(n).keys()]);
  });

  it("a prepared order of a long list equals a plain sort for every field and direction", async () => {
    const r = rng(7);
    const names = ["阿", "啊", "b", "B", "中", "z"];
    const list = Array.from({ length: 6000 }, (_, i) =>
      asset(((i * 2654435761) >>> 0).toString(16).padStart(12, "0"), {
        name: names[Math.floor(r() * names.length)] + Math.floor(r() * 40),
        size: Math.floor(r() * 30),
        mtime: Math.floor(r() * 10),
        kind: ["image", "doc", "video"][i % 3],
      }),
    );
    for (const field of ["name", "size", "mtime", "kind"]) {
      await prepareSortedView(list, field);
      expect(prepareSortedView(list, field)).toBeNull();
      for (const dir of ["asc", "desc"] as const) {
        const sort = { field, dir } as Sort;
        expect(sortedView(list, sort).map((a) => a.id)).toEqual(reference(list, sort));
      }
    }
  });

  // Names where a byte order, a case fold or a per-character rank would go wrong.
  const TRICKY = [
    "a", "A", "á", "Á", "ab", "aB", "Ab", "a b", "a-b", "a_b", "a.b", "a10", "a2", "a02", "a1", "IMG_0001.JPG",
    "img_0001.jpg", "IMG-0001.jpg", "照片", "照片1", "照片 1", "照片１", "中", "中国", "重", "阿", "啊", "ä", "æ",
    "Z", "z", "ß", "ss", "😀", "", " ", "1", "１", "一", "二", "〇", "①", "同名", "同名",
  ];

  it.each([
    ["hexadecimal ids", (i: number) => ((i * 2654435761) >>> 0).toString(16).padStart(8, "0") + "0".repeat(15) + (i % 10)],
    ["hexadecimal ids alike in their first digits", (i: number) => "f".repeat(20) + i.toString(16).padStart(4, "0")],
    ["ids of other shapes", (i: number) => ["B", "a", "é", "10", "9"][i % 5] + i],
  ])("gives the plain comparison's order on tricky names, with %s", async (_l, idOf) => {
    const list = Array.from({ length: 3 * TRICKY.length }, (_, i) =>
      asset(idOf(i), { name: TRICKY[i % TRICKY.length], size: i % 4, mtime: i % 3, kind: ["doc", "Doc", "image"][i % 3] }),
    );
    // A second list where some assets took new names, ranked beside the first one's.
    const renamed = list.map((a, i) => (i % 7 === 0 ? { ...a, name: TRICKY[(i * 5) % TRICKY.length] + "·新" } : a));
    for (const l of [list, renamed]) {
      for (const field of ["name", "size", "mtime", "kind"]) {
        await prepareSortedView(l, field);
        for (const dir of ["asc", "desc"] as const) {
          const sort = { field, dir } as Sort;
          expect(sortedView(l, sort).map((a) => a.id)).toEqual(reference(l, sort));
        }
      }
    }
  });
});
