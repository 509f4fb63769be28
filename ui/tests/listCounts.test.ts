// The counts kept with a loaded list (the sidebar's numbers and folder
// counts): counted as a stream grows, in slices, or carried along the
// replacements that made a list, they always equal the counts of the list
// taken afresh.
import { describe, expect, it } from "vitest";
import { countArrived, listCounts, prepareListCounts } from "../src/core/listCounts";
import { noteReplaced } from "../src/core/sharing";
import type { Asset } from "../src/core/types";
import { asset } from "./fixtures";

const KINDS = ["image", "doc", "video", "pdf"];
const FAMILIES = [null, "red", "unknown", "blue"];
const make = (n: number): Asset[] =>
  Array.from({ length: n }, (_, i) =>
    asset("a" + i, {
      rel_path: [`x/${i}.png`, `x/y/${i}.png`, `${i}.png`, `z/${i}.png`][i % 4],
      kind: KINDS[i % 4],
      favorite: i % 3 === 0,
      color_family: FAMILIES[i % 4],
    }),
  );
/** The counts of a fresh copy, which nothing was kept for. */
const fresh = (list: readonly Asset[]) => listCounts(list.slice());

describe("counts kept with a list", () => {
  it("count every field as a whole count does", () => {
    const c = listCounts(make(8));
    expect(c.all).toBe(8);
    expect(c.favorite).toBe(3);
    expect([...c.byKind]).toEqual([["image", 2], ["doc", 2], ["video", 2], ["pdf", 2]]);
    expect([...c.byFamily]).toEqual([["red", 2], ["blue", 2]]);
    expect([...c.byFolder]).toEqual([["x", 2], ["x/y", 2], ["z", 2]]);
  });

  it("a list counted as it grows ends equal to one counted whole, and counts handed out stay as they were", () => {
    const all = make(40);
    const growing: Asset[] = [];
    growing.push(...all.slice(0, 10));
    countArrived(growing);
    const early = listCounts(growing);
    const earlyCopy = structuredClone(early);
    growing.push(...all.slice(10));
    countArrived(growing);
    expect(listCounts(growing)).toEqual(fresh(all));
    expect(early).toEqual(earlyCopy);
  });

  it("a long list counted in slices equals one counted whole, and is then kept", async () => {
    const list = make(10_000);
    await prepareListCounts(list);
    expect(prepareListCounts(list)).toBeNull();
    expect(listCounts(list)).toEqual(fresh(list));
  });

  it.each<[string, (a: Asset) => Asset | null, boolean]>([
    ["favourite set", (a) => ({ ...a, favorite: true }), false],
    ["kind and colour changed", (a) => ({ ...a, kind: "audio", color_family: "unknown" }), false],
    ["renamed in its folder", (a) => ({ ...a, rel_path: a.rel_path.replace(/[^/]*$/, "new.png") }), false],
    ["moved to another folder", (a) => ({ ...a, rel_path: "q/" + a.id + ".png" }), true],
    ["moved to the root", (a) => ({ ...a, rel_path: a.id + ".png" }), true],
    ["gone", () => null, true],
  ])("carried across a change (%s) they equal a fresh count", (_label, edit, foldersChange) => {
    const prev = make(12);
    const before = listCounts(prev);
    const replaced = new Map<Asset, Asset | null>();
    for (const i of [0, 1, 5]) replaced.set(prev[i], edit(prev[i]));
    const next = prev.flatMap((a) => (replaced.has(a) ? (replaced.get(a) ? [replaced.get(a)!] : []) : [a]));
    noteReplaced(prev, next, replaced);
    const carried = listCounts(next);
    expect(carried).toEqual(fresh(next));
    // The folder counts, and so the tree, stay the same object unless a folder changed.
    expect(carried.byFolder === before.byFolder).toBe(!foldersChange);
    expect(listCounts(prev)).toEqual(fresh(prev));
  });
});
