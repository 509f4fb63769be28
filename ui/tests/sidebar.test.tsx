import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import type { Filter, FolderInfo, SmartFolder } from "../src/core/types";
import { SidebarContent } from "../src/views/sidebar/Sidebar";
import { noteReplaced } from "../src/core/sharing";
import type { Asset } from "../src/core/types";
import { sidebarCounts } from "../src/views/sidebar/counts";
import {
  buildFolderTree, creationSuffix, creationTarget, folderDropOutcome, folderDropTarget, visibleFolderRows, type FolderNode,
} from "../src/views/sidebar/folderTree";
import { FakeShell, flush } from "./fakeShell";
import { asset, tag } from "./fixtures";

const folder = (rel_path: string): FolderInfo => ({
  rel_path, name: rel_path.split("/").pop()!, depth: rel_path.split("/").length, has_children: false,
});
const smart = (id: string, name: string, enabled = true): SmartFolder => ({
  id, name, icon: null, rules_json: '{"rules":[],"match":"all"}', enabled, created_at: 0, updated_at: 0,
});
/** Tree as "name(count)[children]" for compact comparisons. */
const show = (nodes: FolderNode[]): string =>
  nodes.map((n) => `${n.name}(${n.count})` + (n.children.length ? `[${show(n.children)}]` : "")).join(" ");

describe("buildFolderTree", () => {
  it.each<[string, string[], string[], string]>([
    ["nested asset and an empty listed folder", ["a/b/c.png"], ["z"], "a(1)[b(1)] z(0)"],
    ["an asset at the root counts nowhere", ["c.png", "/d.png"], ["a"], "a(0)"],
    ["a folder missing from the list is built from its asset", ["x/y/p.png", "x/q.png"], [], "x(2)[y(1)]"],
    ["counts include every depth below", ["a/1.png", "a/b/2.png", "a/b/c/3.png"], ["a", "a/b", "a/b/c"], "a(3)[b(2)[c(1)]]"],
    ["Chinese collation, not code points", [], ["重庆", "北京", "阿里"], "阿里(0) 北京(0) 重庆(0)"],
  ])("%s", (_label, paths, folders, expected) => {
    const assets = paths.map((p, i) => asset(`a${i}`, { rel_path: p }));
    expect(show(buildFolderTree(assets, folders.map(folder)))).toBe(expected);
  });

  it.each<[string, string[], string[], string]>([
    ["fully expanded, depth first", ["a", "a/b", "a/b/c", "d"], [], "a:0+ a/b:1+ a/b/c:2 d:0"],
    ["a collapsed folder hides its subtree only", ["a", "a/b", "a/b/c", "d", "d/e"], ["a"], "a:0- d:0+ d/e:1"],
    ["a collapsed inner folder keeps its ancestors' rows", ["a", "a/b", "a/b/c", "a/x"], ["a/b"], "a:0+ a/b:1- a/x:1"],
  ])("rows drawn: %s", (_label, folders, collapsed, expected) => {
    const rows = visibleFolderRows(buildFolderTree([], folders.map(folder)), new Set(collapsed));
    const mark = (r: (typeof rows)[number]) => (r.node.children.length ? (r.expanded ? "+" : "-") : "");
    expect(rows.map((r) => `${r.node.path}:${r.depth}${mark(r)}`).join(" ")).toBe(expected);
  });

  it("paths keep the full prefix", () => {
    const [a] = buildFolderTree([asset("x", { rel_path: "a/b/c.png" })], []);
    expect(a.children[0].path).toBe("a/b");
  });
});

describe("folder drag rules", () => {
  it.each<[string, string, string | null]>([
    ["a/b", "a", "a"],
    ["a", "a/b", null],
    ["a", "a", null],
    ["x/a/b", "y/c", "y/c"],
    ["x/a", "x/a/b/c", "x"],
    ["a", "ab", "ab"],
  ])("dragging %s over %s targets %s", (dragged, over, target) => {
    expect(folderDropTarget(dragged, over)).toBe(target);
  });

  it.each([
    ["a/b", "a", "already-there"],
    ["top", "", "already-there"],
    ["x/a/b", "y/c", "confirm-move"],
  ])("dropping %s onto %j asks %s", (dragged, target, outcome) => {
    expect(folderDropOutcome(dragged, target)).toBe(outcome);
  });

  it.each<[Filter, string, string]>([
    [{ type: "folder", path: "p/q" }, "p/q", "（在「q」下）"],
    [{ type: "tag", tagName: "t" }, "", "（根目录）"],
    [{ type: "search", query: "x", kinds: [], tagIds: [] }, "", "（根目录）"],
  ])("creation under %j goes to %j", (filter, target, suffix) => {
    expect(creationTarget(filter)).toBe(target);
    expect(creationSuffix(filter)).toBe(suffix);
  });
});

describe("sidebarCounts", () => {
  it("always lists image and video, other kinds only when present, and skips unknown colours", () => {
    const c = sidebarCounts([
      asset("1", { kind: "doc" }),
      asset("2", { kind: "font" }),
      asset("3", { kind: "image", color_family: "unknown", favorite: true }),
      asset("4", { kind: "image", color_family: "white" }),
      asset("5", { kind: "image", color_family: "gray" }),
    ]);
    expect(c.kinds).toEqual([
      { kind: "image", count: 3 }, { kind: "video", count: 0 }, { kind: "doc", count: 1 },
    ]);
    expect(c.colors.map((x) => x.family.key)).toEqual(["gray", "white"]);
    expect([c.all, c.favorite]).toEqual([5, 1]);
  });

  it("after records replaced or taken out, counting only those gives the whole count", () => {
    const first = ["doc", "image", "image", "pdf"].map((kind, i) => asset(String(i), { kind, color_family: "red" }));
    // Two steps: a favourite and a new colour; then a kind changed and a record gone.
    const second = first.slice();
    second[1] = { ...first[1], favorite: true, color_family: "blue" };
    noteReplaced(first, second, new Map([[first[1], second[1]]]));
    const third = [second[0], second[1], { ...second[2], kind: "video" }];
    noteReplaced(second, third, new Map<Asset, Asset | null>([[second[2], third[2]], [second[3], null]]));
    sidebarCounts(first);
    // The third list counts from the first, two steps back; a copy, which nothing was noted for, counts afresh.
    for (const [list, kinds] of [[third, 3], [second, 4]] as const) {
      expect(sidebarCounts(list)).toEqual(sidebarCounts(list.slice()));
      expect(sidebarCounts(list).kinds.length).toBe(kinds);
    }
  });
});

describe("SidebarContent", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
    appStore.setState({
      ...initialAppData(),
      ready: true,
      activeLibId: 1,
      allAssets: [asset("a1", { rel_path: "p/q/one.png" }), asset("a2", { rel_path: "p/two.png", kind: "pdf" })],
      folders: [folder("p"), folder("p/q"), folder("z")],
      tags: [tag("t1", "精选", 2)],
      smartFolders: [smart("s1", "旧规则", false)],
    });
  });
  afterEach(cleanup);

  it("lists kinds, the empty colour text, the tree and smart folders as given", () => {
    render(<SidebarContent />);
    expect(screen.getByText("图片")).toBeTruthy();
    expect(screen.getByText("视频")).toBeTruthy();
    expect(screen.getByText("PDF")).toBeTruthy();
    expect(screen.queryByText("文档")).toBeNull();
    expect(screen.getByText("还没有提取到主色（图片素材扫描后自动归类色系）")).toBeTruthy();
    expect(document.querySelector('[data-drop-folder="p/q"]')).toBeTruthy();
    const row = document.querySelector(".side-item.sf")!;
    expect(row.classList.contains("paused")).toBe(true);
    expect(row.querySelector(".sf-badge")!.textContent).toBe("停用");
    expect(row.querySelector(".sf-main")!.getAttribute("title")).toBe("旧规则（规则已停用）");
  });

  it("draws only the folder rows in view of 3,000 folders", () => {
    const many: FolderInfo[] = [];
    for (let t = 0; t < 30; t++) {
      const top = `f${String(t).padStart(3, "0")}`;
      many.push(folder(top));
      for (let c = 0; c < 99; c++) many.push(folder(`${top}/s${String(c).padStart(2, "0")}`));
    }
    act(() => appStore.setState({ folders: many }));
    render(<SidebarContent />);
    const rows = document.querySelectorAll(".ft-row");
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThanOrEqual(30);
    expect(rows[0].getAttribute("data-drop-folder")).toBe("f000");
    expect(rows[1].getAttribute("data-drop-folder")).toBe("f000/s00");
  });

  it("new-folder entries follow a folder filter; collapsing keeps count and filter", async () => {
    render(<SidebarContent />);
    fireEvent.click(screen.getByTitle("p/q"));
    await flush();
    expect(appStore.getState().filter).toEqual({ type: "folder", path: "p/q" });
    expect(screen.getByTestId("folder-new-inline").textContent).toBe("新建文件夹（在「q」下）");
    fireEvent.click(screen.getByTestId("folder-new"));
    expect(appStore.getState().folderOps).toEqual({ mode: "create", target: "p/q" });
    fireEvent.click(screen.getByTestId("file-new-inline"));
    expect(appStore.getState().namePrompt).toMatchObject({ mode: "create-file", parent: "p/q" });

    fireEvent.click(screen.getByLabelText("折叠"));
    expect(document.querySelector('[data-drop-folder="p/q"]')).toBeNull();
    expect(document.querySelector('[data-drop-folder="p"] .si-count')!.textContent).toBe("2");
    expect(appStore.getState().filter).toEqual({ type: "folder", path: "p/q" });
  });

  it("deleting a folder asks first, then trashes it and reports", async () => {
    shell.on("delete_folder", ({ relPath }) => ({ rel_path: relPath, assets: 1 }));
    shell.on("query_assets", () => []);
    shell.on("list_tags", () => []);
    shell.on("list_smart_folders", () => []);
    shell.on("get_canvas_state", () => []);
    render(<SidebarContent />);
    fireEvent.click(screen.getByTestId("folder-delete-p/q"));
    const req = appStore.getState().confirmState!;
    expect(req).toMatchObject({ title: "删除文件夹", body: "确认把「p/q」整棵移入回收站？", confirmLabel: "移入回收站", danger: true });
    expect(shell.named("delete_folder")).toHaveLength(0);
    await act(async () => {
      await req.onConfirm();
    });
    expect(shell.named("delete_folder")[0].args).toEqual({ libraryId: 1, relPath: "p/q" });
    expect(appStore.getState().toast).toBe("已移入回收站：p/q（1 个素材 · 可恢复）");
  });

  it("dragging a folder onto its own parent says so; onto another folder asks to move", () => {
    render(<SidebarContent />);
    const row = (p: string) => document.querySelector(`[data-drop-folder="${p}"]`)!;
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (t: string, v: string) => data.set(t, v),
      getData: (t: string) => data.get(t) ?? "",
      effectAllowed: "", dropEffect: "",
    };
    fireEvent.dragStart(row("p/q"), { dataTransfer });
    fireEvent.dragOver(row("p"), { dataTransfer });
    expect(appStore.getState().dropOverRel).toBe("p");
    fireEvent.drop(row("p"), { dataTransfer });
    expect(appStore.getState().toast).toBe("已在该文件夹");
    expect(appStore.getState().confirmState).toBeNull();
    fireEvent.drop(row("z"), { dataTransfer });
    expect(appStore.getState().confirmState).toMatchObject({ title: "移动文件夹", body: "把「p/q」移到「z」下？", confirmLabel: "移动" });
    fireEvent.dragEnd(row("p/q"), { dataTransfer });
    expect(appStore.getState().dropOverRel).toBeNull();
  });

  it("the new-tag field creates a trimmed tag and empties itself", async () => {
    shell.on("create_tag", ({ name }) => ({ id: "n", name, color: null, count: 0 }));
    render(<SidebarContent />);
    const input = screen.getByPlaceholderText("新标签名…") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "  新的  " } });
    await act(async () => {
      fireEvent.keyDown(input, { key: "Enter" });
      await flush();
    });
    expect(shell.named("create_tag")[0].args).toEqual({ name: "新的", color: null });
    expect(input.value).toBe("");
  });
});
