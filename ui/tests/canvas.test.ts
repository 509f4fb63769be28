import { describe, expect, it } from "vitest";
import {
  NODE_HEIGHTS, buildCanvasTree, collapsedSet, countTreeAssets, folderDropDecision, layoutCanvasTree, placedPosition,
  type CanvasTreeNode,
} from "../src/views/canvas/canvasTree";
import { parseCanvasDebugFlags } from "../src/views/canvas/debugFlags";
import type { FolderInfo } from "../src/core/types";
import { asset } from "./fixtures";

const folder = (rel_path: string): FolderInfo => ({
  rel_path,
  name: rel_path.split("/").pop()!,
  depth: rel_path.split("/").length,
  has_children: false,
});
const file = (rel: string, kind = "image") => asset(rel, { rel_path: rel, name: rel.split("/").pop()!, kind });
const keys = (n: CanvasTreeNode) => n.children.map((c) => c.key);
const find = (n: CanvasTreeNode, key: string): CanvasTreeNode | undefined =>
  n.key === key ? n : n.children.map((c) => find(c, key)).find(Boolean);

describe("buildCanvasTree", () => {
  it("lists folders first, empty ones too, then files; four files or more are grouped by kind", () => {
    const three = ["x/c.png", "x/a.png", "x/b.txt"].map((r) => file(r, r.endsWith(".txt") ? "doc" : "image"));
    const tree3 = buildCanvasTree({ name: "库" }, three, [folder("x"), folder("empty")]);
    expect(tree3.key).toBe("root");
    expect(tree3.label).toBe("库");
    expect(keys(tree3)).toEqual(["dir:empty", "dir:x"]);
    expect(keys(find(tree3, "dir:x")!)).toEqual(["asset:x/a.png", "asset:x/b.txt", "asset:x/c.png"]);
    expect(find(tree3, "dir:empty")!.children).toEqual([]);

    const four = [...three, file("x/d.py", "code"), file("x/e.bin", "other"), file("x/f.zip", "archive")];
    const x = find(buildCanvasTree({ name: "库" }, four, []), "dir:x")!;
    // code and archive rank after other, in first-seen (name) order
    expect(keys(x)).toEqual(["grp:x|image", "grp:x|doc", "grp:x|other", "grp:x|code", "grp:x|archive"]);
    expect(x.children[0].label).toBe("图片");
    expect(x.children[3].label).toBe("代码");
    expect(keys(x.children[0])).toEqual(["asset:x/a.png", "asset:x/c.png"]);
  });

  it("creates missing parent folders of deep files and counts assets through every branch", () => {
    const tree = buildCanvasTree({ name: "库" }, [file("a/b/c/1.png"), file("top.png")], []);
    expect(keys(tree)).toEqual(["dir:a", "asset:top.png"]);
    expect(find(tree, "dir:a/b/c")!.label).toBe("c");
    expect(countTreeAssets(tree)).toBe(2);
    expect(countTreeAssets(find(tree, "dir:a")!)).toBe(1);
  });
});

describe("layoutCanvasTree", () => {
  const tree = buildCanvasTree({ name: "库" }, [file("a/1.png"), file("a/2.png"), file("b.png")], [folder("a")]);

  it("steps columns by 330, stacks leaves with their gaps and centres parents on their children", () => {
    const { positions, edges } = layoutCanvasTree(tree, new Set());
    const a1 = positions.get("asset:a/1.png")!;
    const a2 = positions.get("asset:a/2.png")!;
    expect(a1).toEqual({ x: 660, y: 0 });
    expect(a2).toEqual({ x: 660, y: 46 + 10 });
    const a = positions.get("dir:a")!;
    expect(a.x).toBe(330);
    expect(a.y + NODE_HEIGHTS.folder / 2).toBe((23 + 56 + 23) / 2);
    expect(positions.get("asset:b.png")!.y).toBe(112);
    expect(edges.map((e) => e.id)).toEqual([
      "e:root->dir:a",
      "e:dir:a->asset:a/1.png",
      "e:dir:a->asset:a/2.png",
      "e:root->asset:b.png",
    ]);
  });

  it("a collapsed folder is one folder-height slot and hides its branch", () => {
    const { positions, visible, edges } = layoutCanvasTree(tree, new Set(["dir:a"]));
    expect(visible.map((n) => n.key)).toEqual(["root", "dir:a", "asset:b.png"]);
    expect(positions.has("asset:a/1.png")).toBe(false);
    expect(edges.some((e) => e.source === "dir:a")).toBe(false);
    expect(positions.get("dir:a")!.y).toBe(0);
    expect(positions.get("asset:b.png")!.y).toBe(44 + 16);
  });

  it("stored x and y override the automatic position each on its own", () => {
    const auto = { x: 330, y: 40 };
    expect(placedPosition(auto, undefined)).toEqual(auto);
    expect(placedPosition(auto, { node_key: "k", x: 5, y: null, collapsed: false })).toEqual({ x: 5, y: 40 });
    expect(placedPosition(auto, { node_key: "k", x: null, y: 7, collapsed: true })).toEqual({ x: 330, y: 7 });
    expect([...collapsedSet({ a: { node_key: "a", x: null, y: null, collapsed: true }, b: { node_key: "b", x: 1, y: 1, collapsed: false } })]).toEqual(["a"]);
  });
});

describe("folderDropDecision", () => {
  it.each([
    ["a", "a", "reject"],
    ["a", "a/b", "reject"],
    ["a/b", "a", "none"],
    ["b", "", "none"],
    ["ab", "a", "confirm"],
  ])("dropping %s on %s: %s", (rel, target, type) => {
    expect(folderDropDecision(rel, rel.split("/").pop()!, target, "T").type).toBe(type);
  });

  it("names the move in the confirmation, with the root as 根目录", () => {
    const d = folderDropDecision("x/photos", "photos", "", "库");
    expect(d).toMatchObject({
      body: "把「photos」移动到「根目录」下？",
      detail: "磁盘上的文件夹会一起移动：x/photos → photos。素材索引、标签与画布位置会同步迁移。",
      confirmLabel: "移动",
      target: "",
    });
    const r = folderDropDecision("a", "a", "a/b", "b");
    expect(r).toEqual({ type: "reject", message: "不能把文件夹移动到它自己的子文件夹里（已取消）" });
  });
});

describe("canvas debug flags", () => {
  it("only the whole value plain shows the demo graph", () => {
    expect(parseCanvasDebugFlags("plain").plain).toBe(true);
    const mixed = parseCanvasDebugFlags("plain,no-minimap");
    expect(mixed.plain).toBe(false);
    expect(mixed.noMinimap).toBe(true);
    expect(parseCanvasDebugFlags("no-thumb, no-nodes")).toMatchObject({ noThumb: true, noNodes: true, noDetail: false });
  });
});
