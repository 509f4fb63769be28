import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import type { FolderInfo } from "../src/core/types";
import { FOLDER_NAME_MAX, checkFolderName, moveTargets, siblingNames } from "../src/views/folderops/folderName";
import { dropFolderAt, dropTargetFor, listenWindowDrops, routeDroppedPaths } from "../src/views/folderops/drops";
import { DRAG_IMAGE_PNG, dragOutPathsFor, startNativeDrag } from "../src/views/folderops/dragOut";
import { FolderOpsDialog } from "../src/views/folderops/FolderOpsDialog";
import { DropDialog, conflictNames } from "../src/views/folderops/DropDialog";
import { DRAG_EVENTS } from "../src/shell";
import { FakeShell, deferred, flush } from "./fakeShell";
import { asset, library } from "./fixtures";

const folder = (rel_path: string): FolderInfo => ({
  rel_path,
  name: rel_path.split("/").pop()!,
  depth: rel_path.split("/").length,
  has_children: false,
});

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  appStore.setState({
    ...initialAppData(),
    ready: true,
    activeLibId: 1,
    libraries: [library(1, { name: "图库", path: "/lib/图库/" })],
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("checkFolderName", () => {
  it.each([
    ["   ", [], "文件夹名不能为空"],
    ["a".repeat(FOLDER_NAME_MAX + 1), [], "文件夹名太长（最多 120 个字符）"],
    ["a".repeat(FOLDER_NAME_MAX), [], null],
    ["😀".repeat(61), [], "文件夹名太长（最多 120 个字符）"],
    [".git", [], "文件夹名不能以 . 开头"],
    ["a:b", [], "文件夹名不能包含字符 :"],
    ["x?y/z", [], "文件夹名不能包含字符 ?"],
    ["a\tb", [], "文件夹名不能包含控制字符"],
    [" photos ", ["photos"], "「photos」已存在，请换一个名字"],
    ["Photos", ["photos"], null],
  ])("%j", (name, siblings, expected) => {
    expect(checkFolderName(name as string, siblings as string[])).toBe(expected);
  });
});

describe("folder lists of the dialog", () => {
  const folders = ["a", "a/b", "a/b/c", "a b", "x"].map(folder);

  it("siblings are the direct children of the parent only", () => {
    expect(siblingNames(folders, "")).toEqual(["a", "a b", "x"]);
    expect(siblingNames(folders, "a")).toEqual(["b"]);
    expect(siblingNames(folders, "a/b/c")).toEqual([]);
  });

  it("a folder cannot move under itself or anything inside it", () => {
    expect(moveTargets(folders, "a").map((f) => f.rel_path)).toEqual(["a b", "x"]);
  });
});

describe("FolderOpsDialog", () => {
  it("refuses a rename to the folder's own name on the page, without calling the backend", async () => {
    appStore.setState({ folders: [folder("a"), folder("a/b")], folderOps: { mode: "rename", target: "a/b" } });
    render(<FolderOpsDialog />);
    expect((screen.getByTestId("folder-ops-input") as HTMLInputElement).value).toBe("b");
    expect(screen.getByTestId("folder-ops-locate").textContent).toBe("a/b");
    fireEvent.click(screen.getByTestId("folder-ops-submit"));
    await act(flush);
    expect(screen.getByTestId("folder-ops-error").textContent).toBe("「b」已存在，请换一个名字");
    expect(shell.named("rename_folder")).toHaveLength(0);
  });

  it("move mode lists the root first and sends the chosen parent", async () => {
    shell.on("move_folder", () => ({ rel_path: "x/a" })).on("list_folders", () => []);
    appStore.setState({ folders: ["a", "a/b", "x"].map(folder), folderOps: { mode: "move", target: "a" } });
    render(<FolderOpsDialog />);
    expect(screen.getByTestId("folder-move-target-root").getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByTestId("folder-move-target-a/b")).toBeNull();
    fireEvent.click(screen.getByTestId("folder-move-target-x"));
    expect(screen.getByText("当前：移到「x」")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByTestId("folder-ops-submit"));
      await flush();
    });
    expect(shell.named("move_folder")[0].args).toMatchObject({ relPath: "a", newParent: "x" });
    expect(appStore.getState().folderOps).toBeNull();
  });

  it("a backend refusal stays in the dialog; one arriving after it closed becomes a toast", async () => {
    const reply = deferred<unknown>();
    shell.on("create_folder", () => Promise.reject("同名文件夹已存在"));
    appStore.setState({ folders: [], folderOps: { mode: "create", target: "" } });
    render(<FolderOpsDialog />);
    expect(screen.getByTestId("folder-ops-locate").textContent).toBe("根目录 · 图库");
    fireEvent.change(screen.getByTestId("folder-ops-input"), { target: { value: "新" } });
    await act(async () => {
      fireEvent.keyDown(screen.getByTestId("folder-ops-input"), { key: "Enter" });
      await flush();
    });
    expect(screen.getByTestId("folder-ops-error").textContent).toBe("同名文件夹已存在");

    shell.on("create_folder", () => reply.promise);
    await act(async () => {
      fireEvent.click(screen.getByTestId("folder-ops-submit"));
      await flush();
    });
    fireEvent.mouseDown(screen.getByTestId("folder-ops-mask"));
    expect(appStore.getState().folderOps).toBeNull();
    await act(async () => {
      reply.reject("磁盘只读");
      await flush();
    });
    expect(appStore.getState().toast).toBe("磁盘只读");
  });
});

describe("window drops", () => {
  beforeEach(() => {
    appStore.setState({
      allAssets: [
        asset("p", { rel_path: "a/p.png", name: "p.png" }),
        asset("gone", { rel_path: "a/gone.png", name: "gone.png", missing: true }),
      ],
    });
  });

  it.each([
    ["an indexed file inside the library is a move", ["/lib/图库/a/p.png"], { kind: "move", assetIds: ["p"], paths: [] }],
    ["outside files are an import", ["/tmp/x.png", "/tmp/y/"], { kind: "import", paths: ["/tmp/x.png", "/tmp/y/"] }],
    ["a mix of inside and outside imports everything", ["/lib/图库/a/p.png", "/tmp/x.png"], { kind: "import" }],
    ["a path that only starts like the root is outside", ["/lib/图库2/p.png"], { kind: "import" }],
  ])("%s", (_t, paths, expected) => {
    routeDroppedPaths(paths, "dest");
    expect(appStore.getState().dropState).toMatchObject({ ...expected, target: "dest" });
  });

  it("library paths without a live asset give the toast and no request", () => {
    routeDroppedPaths(["/lib/图库/a", "/lib/图库/a/gone.png"], "");
    expect(appStore.getState().dropState).toBeNull();
    expect(appStore.getState().toast).toBe("没有可移动的素材：请拖素材卡片到目标文件夹");
  });

  it("no active library: nothing happens", () => {
    appStore.setState({ activeLibId: null });
    routeDroppedPaths(["/tmp/x.png"], "");
    expect(appStore.getState().dropState).toBeNull();
  });

  it("looks the folder up at page coordinates and falls back to the folder filter, then the root", () => {
    document.body.innerHTML = '<div data-drop-folder="x"><span id="inner">x</span></div>';
    const inner = document.getElementById("inner")!;
    const seen: number[][] = [];
    (document as unknown as { elementFromPoint: (x: number, y: number) => Element | null }).elementFromPoint = (x, y) => {
      seen.push([x, y]);
      return x === 200 ? inner : document.body;
    };
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
    expect(dropFolderAt(400, 300)).toEqual({ found: true, rel: "x" });
    expect(seen[0]).toEqual([200, 150]);
    expect(dropTargetFor({ x: 10, y: 10 })).toBe("");
    appStore.setState({ filter: { type: "folder", path: "y" } });
    expect(dropTargetFor({ x: 10, y: 10 })).toBe("y");
    expect(dropTargetFor({ x: 400, y: 0 })).toBe("x");
  });

  it("highlights on over, clears on leave, and ignores a drop while a drop dialog is open", () => {
    document.body.innerHTML = '<div data-drop-folder="x"></div>';
    const row = document.querySelector("[data-drop-folder]")!;
    (document as unknown as { elementFromPoint: () => Element | null }).elementFromPoint = () => row;
    const off = listenWindowDrops();
    shell.emit(DRAG_EVENTS.over, { paths: [], position: { x: 5, y: 5 } });
    expect(appStore.getState().dropOverRel).toBe("x");
    shell.emit(DRAG_EVENTS.leave, { paths: [], position: { x: 0, y: 0 } });
    expect(appStore.getState().dropOverRel).toBeNull();
    shell.emit(DRAG_EVENTS.drop, { paths: ["/tmp/a.png", "/tmp/b.png"], position: { x: 5, y: 5 } });
    const first = appStore.getState().dropState;
    expect(first).toMatchObject({ kind: "import", target: "x", count: 2 });
    shell.emit(DRAG_EVENTS.drop, { paths: ["/tmp/c.png"], position: { x: 5, y: 5 } });
    expect(appStore.getState().dropState).toBe(first);
    off();
    appStore.setState({ dropState: null });
    shell.emit(DRAG_EVENTS.drop, { paths: ["/tmp/c.png"], position: { x: 5, y: 5 } });
    expect(appStore.getState().dropState).toBeNull();
  });
});

describe("DropDialog", () => {
  it("lists three conflicts and 等, and submits the chosen mode and policy", async () => {
    expect(conflictNames(["a", "b", "c", "d"])).toBe("a、b、c 等");
    expect(conflictNames(["a"])).toBe("a");
    shell.on("import_paths", () => ({ items: [{}, {}], skipped: [], cancelled: false, scan: { added: 2 } }));
    appStore.setState({
      dropState: { kind: "import", paths: ["/t/a", "/t/b"], assetIds: [], target: "", conflicts: ["a", "b", "c", "d"], count: 2 },
    });
    render(<DropDialog />);
    const modal = screen.getByTestId("drop-modal");
    expect(modal.getAttribute("data-kind")).toBe("import");
    expect(screen.getByText("拖入素材库 · 2 项")).toBeTruthy();
    expect(screen.getByText("目标「根目录 · 图库」 · 默认复制，不覆盖原文件")).toBeTruthy();
    expect(screen.getByTestId("drop-submit").textContent).toBe("复制到此处");
    fireEvent.click(screen.getByTestId("drop-mode-move"));
    fireEvent.click(screen.getByTestId("drop-conflict-replace"));
    expect(screen.getByText("目标同名项会被新文件替换")).toBeTruthy();
    expect(screen.getByTestId("drop-submit").textContent).toBe("移动到此处");
    await act(async () => {
      fireEvent.click(screen.getByTestId("drop-submit"));
      await flush();
    });
    expect(shell.named("import_paths")[0].args).toMatchObject({ mode: "move", conflict: "replace", srcPaths: ["/t/a", "/t/b"] });
    expect(appStore.getState().dropState).toBeNull();
    expect(appStore.getState().toast).toBe("已移动导入 2 项（新增索引 2）");
  });

  it("a failed move stays open with its error", async () => {
    shell.on("move_assets", () => Promise.reject("目标不存在"));
    appStore.setState({
      dropState: { kind: "move", paths: [], assetIds: ["p"], target: "x", conflicts: [], count: 1 },
    });
    render(<DropDialog />);
    expect(screen.queryByTestId("drop-mode-copy")).toBeNull();
    expect(screen.getByText("磁盘真实移动 · 标签与画布位置随迁")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByTestId("drop-submit"));
      await flush();
    });
    expect(shell.named("move_assets")[0].args).toMatchObject({ conflict: "both", targetRel: "x" });
    expect(screen.getByTestId("drop-error").textContent).toBe("目标不存在");
  });
});

describe("drag-out", () => {
  it("the drag image is a 68-byte transparent 1 × 1 grey-alpha PNG", () => {
    const bytes = Uint8Array.from(atob(DRAG_IMAGE_PNG.split(",")[1]), (c) => c.charCodeAt(0));
    expect(bytes.length).toBe(68);
    expect([...bytes.slice(1, 4)].map((c) => String.fromCharCode(c)).join("")).toBe("PNG");
    const view = new DataView(bytes.buffer);
    expect([view.getUint32(16), view.getUint32(20), bytes[24], bytes[25]]).toEqual([1, 1, 8, 4]);
  });

  it("drags the whole selection when the asset is selected, else only it", async () => {
    appStore.setState({
      allAssets: ["a", "b", "c"].map((id) => asset(id)),
      selected: ["a", "b", "c"],
    });
    expect(dragOutPathsFor(asset("b"))).toEqual(["/lib/图库/a.png", "/lib/图库/b.png", "/lib/图库/c.png"]);
    appStore.setState({ selected: ["a"] });
    expect(dragOutPathsFor(asset("c"))).toEqual(["/lib/图库/c.png"]);
    expect(await startNativeDrag([])).toBe(false);
    expect(shell.calls).toHaveLength(0);
    expect(await startNativeDrag(["/lib/图库/c.png"])).toBe(true);
    expect(shell.named("plugin:drag|start_drag")[0].args).toMatchObject({
      item: ["/lib/图库/c.png"],
      image: DRAG_IMAGE_PNG,
      options: { mode: "Copy" },
    });
    shell.on("plugin:drag|start_drag", () => Promise.reject("no plugin"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await startNativeDrag(["/x"])).toBe(false);
    expect(warn).toHaveBeenCalledWith("[corvane] native drag-out unavailable:", "no plugin");
  });
});
