import { describe, expect, it } from "vitest";
import { applyFilter, rewriteFolderFilter, sortAssets, sortedView } from "../src/core/filtering";
import { computeDropState } from "../src/core/dropState";
import type { Filter, Sort } from "../src/core/types";
import { asset } from "./fixtures";

const ids = (list: { id: string }[]) => list.map((a) => a.id);

describe("sortAssets", () => {
  const zh = new Intl.Collator("zh");
  const names = ["b", "阿", "a", "啊", "中"];
  const list = names.map((n, i) => asset(`id${i}`, { name: n }));

  it("orders names by Chinese collation and reverses exactly for desc", () => {
    const asc = sortAssets(list, { field: "name", dir: "asc" }).map((a) => a.name);
    expect(asc).toEqual([...names].sort(zh.compare));
    expect(sortAssets(list, { field: "name", dir: "desc" }).map((a) => a.name)).toEqual([...asc].reverse());
  });

  it.each<[string, Sort, string[]]>([
    ["size numerically", { field: "size", dir: "asc" }, ["s9", "s10", "s100"]],
    ["size desc", { field: "size", dir: "desc" }, ["s100", "s10", "s9"]],
    ["mtime is the fallback field", { field: "mtime", dir: "desc" }, ["s9", "s100", "s10"]],
  ])("sorts by %s", (_l, sort, expected) => {
    const items = [
      asset("s10", { size: 10, mtime: 1 }),
      asset("s9", { size: 9, mtime: 3 }),
      asset("s100", { size: 100, mtime: 2 }),
    ];
    expect(ids(sortAssets(items, sort))).toEqual(expected);
  });

  it("breaks ties by id, and the tie-break follows the direction", () => {
    const items = [asset("c", { name: "同名" }), asset("a", { name: "同名" }), asset("b", { name: "同名" })];
    expect(ids(sortAssets(items, { field: "name", dir: "asc" }))).toEqual(["a", "b", "c"]);
    expect(ids(sortAssets(items, { field: "name", dir: "desc" }))).toEqual(["c", "b", "a"]);
  });

  it("is stable and leaves its input untouched", () => {
    const items = [asset("x", { size: 1 }), asset("x", { size: 1, name: "second" }), asset("y", { size: 0 })];
    const out = sortAssets(items, { field: "size", dir: "asc" });
    expect(out.map((a) => a.name)).toEqual(["y.png", "x.png", "second"]);
    expect(items[0].id).toBe("x");
  });
});

describe("sorting shortcuts agree with the plain comparison", () => {
  const zh = new Intl.Collator("zh");
  const dc = new Intl.Collator();
  const reference = (list: ReturnType<typeof asset>[], sort: Sort) => {
    const sign = sort.dir === "asc" ? 1 : -1;
    const cmp = (a: typeof list[0], b: typeof list[0]) => {
      const f =
        sort.field === "name" ? zh.compare(a.name, b.name)
        : sort.field === "kind" ? dc.compare(a.kind, b.kind)
        : sort.field === "size" ? a.size - b.size
        : a.mtime - b.mtime;
      return (f || dc.compare(a.id, b.id)) * sign;
    };
    return list.slice().sort(cmp).map((a) => a.id);
  };
  const kinds = ["image", "video", "pdf", "doc", "Other", "raw"];
  const make = (idOf: (i: number) => string) =>
    Array.from({ length: 400 }, (_, i) =>
      asset(idOf(i), { name: ["b", "阿", "A", "啊", "a"][i % 5] + (i % 7), kind: kinds[i % 6], size: i % 9, mtime: i % 4 }),
    );
  const hex = make((i) => ((i * 2654435761) >>> 0).toString(16).padStart(24, "0"));
  const mixed = make((i) => (i % 2 ? "Z" : "é") + i);

  for (const field of ["name", "kind", "size", "mtime"] as const) {
    for (const dir of ["asc", "desc"] as const) {
      it(`${field} ${dir}`, () => {
        for (const list of [hex, mixed]) {
          const expected = reference(list, { field, dir });
          expect(ids(sortAssets(list, { field, dir }))).toEqual(expected);
          expect(ids(sortedView(list, { field, dir }))).toEqual(expected);
        }
      });
    }
  }
});

describe("in-memory filters", () => {
  const all = [
    asset("1", { rel_path: "a/b/x.png", favorite: true, color_family: "red", tags: [{ id: "t", name: "T", count: 1 }] }),
    asset("2", { rel_path: "a/y.mp4", kind: "video" }),
    asset("3", { rel_path: "ab/z.png" }),
  ];
  it.each<[Filter, string[]]>([
    [{ type: "folder", path: "a" }, ["1", "2"]],
    [{ type: "folder", path: "a/" }, ["1", "2"]],
    [{ type: "folder", path: "" }, ["1", "2", "3"]],
    [{ type: "favorite" }, ["1"]],
    [{ type: "kind", kind: "video" }, ["2"]],
    [{ type: "tag", tagName: "T" }, ["1"]],
    [{ type: "tag", tagName: "t" }, []],
    [{ type: "color", family: "red" }, ["1"]],
  ])("%j", (f, expected) => {
    expect(ids(applyFilter(all, f, { field: "name", dir: "asc" })).sort()).toEqual(expected);
  });

  it.each<[string, string, string, Filter]>([
    ["a/b", "a", "c", { type: "folder", path: "c/b" }],
    ["a b", "a", "c", { type: "folder", path: "a b" }],
    ["a", "a", "z/a", { type: "folder", path: "z/a" }],
  ])("folder filter %s after %s → %s", (path, from, to, expected) => {
    expect(rewriteFolderFilter({ type: "folder", path }, from, to)).toEqual(expected);
  });
});

describe("drop conflicts", () => {
  const all = [asset("1", { rel_path: "t/x.png", name: "x.png" }), asset("2", { rel_path: "t/deep/y.png", name: "y.png" })];
  it("reports a direct child's name once and ignores deeper files", () => {
    const ds = computeDropState({ kind: "import", paths: ["/o/x.png", "/p/x.png", "/o/y.png"], assetIds: [], target: "t" }, all);
    expect(ds.conflicts).toEqual(["x.png"]);
    expect(ds.count).toBe(3);
  });
});
