import { describe, expect, it } from "vitest";
import { carrySortedOrders, sortAssets, sortedView } from "../src/core/filtering";
import { idIndex, positionsOf, shareJson, shareRecords } from "../src/core/sharing";
import type { Asset, Sort } from "../src/core/types";
import { asset } from "./fixtures";

const ids = (list: { id: string }[]) => list.map((a) => a.id);

describe("structural sharing of a reload", () => {
  const before = [asset("a", { tags: [{ id: "t", name: "T", count: 1 }] }), asset("b"), asset("c")];
  const copy = (list: Asset[]) => JSON.parse(JSON.stringify(list)) as Asset[];

  it("an equal reply gives back the very list and records held before", async () => {
    expect(await shareRecords(before, copy(before))).toBe(before);
    const folders = [{ rel_path: "x", children: [1, { y: null }] }];
    expect(shareJson(folders, JSON.parse(JSON.stringify(folders)))).toBe(folders);
  });

  it.each<[string, (l: Asset[]) => Asset[], string[]]>([
    ["one record changed", (l) => l.map((a) => (a.id === "b" ? { ...a, favorite: true } : a)), ["a", "c"]],
    ["a tag changed", (l) => l.map((a) => (a.id === "a" ? { ...a, tags: [] } : a)), ["b", "c"]],
    ["reordered", (l) => [l[2], l[0], l[1]], ["a", "b", "c"]],
    ["one removed, one added", (l) => [l[0], asset("d"), l[2]], ["a", "c"]],
    ["a member added", (l) => l.map((a) => (a.id === "c" ? { ...a, extra: 1 } : a)), ["a", "b"]],
  ])("%s: equals the reply, keeps exactly the unchanged records", async (_l, change, kept) => {
    const reply = change(copy(before));
    const out = await shareRecords(before, reply);
    expect(out).toEqual(reply);
    expect(out).not.toBe(before);
    const old = new Set<Asset>(before);
    expect(out.filter((a) => old.has(a)).map((a) => a.id).sort()).toEqual(kept);
  });
});

describe("sorted orders carried over a reload", () => {
  const make = () =>
    Array.from({ length: 60 }, (_, i) =>
      asset(((i * 2654435761) >>> 0).toString(16).padStart(12, "0"), { name: `n${i % 7}`, size: i % 5, mtime: i % 3 }),
    );
  const sorts: Sort[] = ["name", "size", "mtime", "kind"].flatMap((field) =>
    (["asc", "desc"] as const).map((dir) => ({ field, dir }) as Sort),
  );

  it.each<[string, Partial<Asset>, number]>([
    ["a favourite (no sort key)", { favorite: true }, 10],
    ["a favourite on most records", { favorite: true }, 1],
    ["a new size", { size: 99 }, 10],
    ["a new name and mtime", { name: "aaa", mtime: 99 }, 10],
  ])("after %s every order equals a fresh sort", (_l, over, every) => {
    const prev = make();
    for (const s of sorts) sortedView(prev, s);
    const next = prev.map((a, i) => (i % every === 3 % every ? { ...a, ...over } : a));
    carrySortedOrders(prev, next);
    for (const s of sorts) expect(ids(sortedView(next, s))).toEqual(ids(sortAssets(next, s)));
  });
});

describe("positions of a few ids", () => {
  const list = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"].map((id) => ({ id }));

  it.each<[string, string[], Record<string, number>]>([
    ["a few, one absent", ["c", "zz", "a"], { a: 0, c: 2 }],
    ["an id asked twice", ["b", "b"], { b: 1 }],
    ["more than a handful", ["j", "i", "h", "g", "f", "e", "d", "c", "b", "zz"], { b: 1, c: 2, d: 3, e: 4, f: 5, g: 6, h: 7, i: 8, j: 9 }],
    ["none", [], {}],
  ])("%s: the same from one pass, from the positions found before and from the kept index", (_l, ids, want) => {
    const fresh = list.slice();
    // A few of the ids (and an absent one) were looked up before.
    positionsOf(fresh, [...ids.slice(0, 2), "b", "yy"]);
    expect(Object.fromEntries(positionsOf(fresh, ids))).toEqual(want);
    expect(Object.fromEntries(positionsOf(fresh, ids))).toEqual(want);
    idIndex(fresh);
    expect(Object.fromEntries(positionsOf(fresh, ids))).toEqual(want);
  });
});
