import { describe, expect, it } from "vitest";
import { carrySortedOrders, sortAssets, sortedView } from "../src/core/filtering";
import { shareJson, shareRecords } from "../src/core/sharing";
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

  it.each<[string, Partial<Asset>]>([
    ["a favourite (no sort key)", { favorite: true }],
    ["a new size", { size: 99 }],
    ["a new name and mtime", { name: "aaa", mtime: 99 }],
  ])("after %s every order equals a fresh sort", (_l, over) => {
    const prev = make();
    for (const s of sorts) sortedView(prev, s);
    const next = prev.map((a, i) => (i % 10 === 3 ? { ...a, ...over } : a));
    carrySortedOrders(prev, next);
    for (const s of sorts) expect(ids(sortedView(next, s))).toEqual(ids(sortAssets(next, s)));
  });
});
