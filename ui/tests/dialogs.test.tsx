import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import { prefsStore } from "../src/core/prefsStore";
import { resetThumbnailsForTest } from "../src/core/thumbnails";
import { ConfirmDialog } from "../src/views/dialogs/ConfirmDialog";
import { Lightbox, lightboxSequence } from "../src/views/dialogs/Lightbox";
import { NamePrompt, stemRange } from "../src/views/dialogs/NamePrompt";
import { TagManager } from "../src/views/dialogs/TagManager";
import { checkNewTag, checkRename, deleteDetail } from "../src/views/dialogs/tagChecks";
import { FakeShell, deferred, flush } from "./fakeShell";
import { asset, library, tag } from "./fixtures";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  resetThumbnailsForTest();
  appStore.setState({ ...initialAppData(), ready: true, activeLibId: 1, libraries: [library(1, { name: "图库" })] });
  prefsStore.setState({ previewOpen: false });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const other = (id: string) => asset(id, { kind: "other", ext: "bin" });

describe("Lightbox", () => {
  const [a, b, c] = ["a", "b", "c"].map(other);

  it("steps through the visible list, or the whole library when the filter hides the asset", () => {
    expect(lightboxSequence([a, b], [a, b, c], "b")).toEqual({ list: [a, b], index: 1 });
    expect(lightboxSequence([a, b], [a, b, c], "c")).toEqual({ list: [a, b, c], index: 2 });
    expect(lightboxSequence([a, b], [a, b], "zz")).toEqual({ list: [a, b], index: -1 });
  });

  it("arrows stop at the ends, Space closes and the detail stays", () => {
    appStore.setState({ assets: [a, b], allAssets: [a, b], detailId: "a", selected: ["a"] });
    prefsStore.setState({ previewOpen: true });
    render(<Lightbox />);
    expect(screen.getByText("1 / 2")).toBeTruthy();
    expect((screen.getByLabelText("上一张") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: "ArrowLeft" });
    expect(appStore.getState().detailId).toBe("a");
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(appStore.getState().detailId).toBe("b");
    expect(screen.getByText("2 / 2")).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(appStore.getState().detailId).toBe("b");
    const space = new KeyboardEvent("keydown", { key: " ", code: "Space", cancelable: true });
    act(() => {
      window.dispatchEvent(space);
    });
    expect(space.defaultPrevented).toBe(true);
    expect(prefsStore.getState().previewOpen).toBe(false);
    expect(appStore.getState().detailId).toBe("b");
    expect(document.querySelector(".lightbox")).toBeNull();
  });
});

describe("ConfirmDialog", () => {
  it("runs the action once, shows 处理中… meanwhile and closes when it ends", async () => {
    const d = deferred<void>();
    const onConfirm = vi.fn(() => d.promise);
    appStore.getState().askConfirm({ title: "删除标签", body: "确认？", confirmLabel: "确认删除", danger: true, onConfirm });
    render(<ConfirmDialog />);
    expect(document.querySelector(".confirm-box.danger")).toBeTruthy();
    fireEvent.click(screen.getByText("确认删除"));
    fireEvent.click(screen.getByText("处理中…"));
    fireEvent.click(screen.getByText("取消"));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(appStore.getState().confirmState).not.toBeNull();
    await act(async () => d.resolve());
    expect(appStore.getState().confirmState).toBeNull();
  });

  it("an action that throws becomes a toast and the dialog still closes", async () => {
    appStore.getState().askConfirm({ title: "t", body: "b", confirmLabel: "ok", onConfirm: () => Promise.reject("重载失败") });
    render(<ConfirmDialog />);
    await act(async () => {
      fireEvent.click(screen.getByText("ok"));
      await flush();
    });
    expect(appStore.getState().toast).toBe("重载失败");
    expect(appStore.getState().confirmState).toBeNull();
  });
});

describe("tag checks", () => {
  const tags = [tag("1", "风景", 3), tag("2", "Photo", 0)];
  it.each<[string, string, unknown]>([
    ["  ", "1", { kind: "error", message: "标签名不能为空" }],
    [" 风景 ", "1", { kind: "unchanged" }],
    ["Photo", "1", { kind: "error", message: "已存在同名标签「Photo」，请换一个名称" }],
    ["photo", "1", { kind: "confirm", name: "photo" }],
  ])("renaming to %j", (text, id, out) => {
    expect(checkRename(text, tags.find((t) => t.id === id)!, tags)).toEqual(out);
  });
  it.each<[string, unknown]>([
    [" ", { kind: "nothing" }],
    ["a,b", { kind: "error", message: "标签名不能包含逗号" }],
    ["风景", { kind: "error", message: "标签「风景」已存在" }],
    [" 新 ", { kind: "create", name: "新" }],
  ])("creating %j", (text, out) => {
    expect(checkNewTag(text, tags)).toEqual(out);
  });
  it("the delete detail depends on the count", () => {
    expect(deleteDetail(3)).toBe("将从 3 个素材上移除该标签，标签本身也会删除；此操作不可撤销。");
    expect(deleteDetail(0)).toBe("该标签尚未关联任何素材；此操作不可撤销。");
  });
});

describe("TagManager", () => {
  beforeEach(() => appStore.setState({ tags: [tag("1", "风景", 3), tag("2", "人像", 1)], tagModalOpen: true }));

  it("sums the links, renames to its own name without asking and asks before deleting", () => {
    render(<TagManager />);
    expect(screen.getByText("共 2 个标签 · 关联 4 次")).toBeTruthy();
    fireEvent.click(screen.getByTitle("重命名标签 风景"));
    expect(document.querySelector(".tm-row.editing")).toBeTruthy();
    fireEvent.keyDown(screen.getByLabelText("重命名标签 风景"), { key: "Enter" });
    expect(document.querySelector(".tm-row.editing")).toBeNull();
    expect(appStore.getState().confirmState).toBeNull();
    fireEvent.click(screen.getByTitle("删除标签 风景"));
    expect(appStore.getState().confirmState).toMatchObject({
      title: "删除标签", body: "确认删除标签「风景」？", confirmLabel: "确认删除", danger: true,
      detail: "将从 3 个素材上移除该标签，标签本身也会删除；此操作不可撤销。",
    });
    expect(shell.named("delete_tag")).toHaveLength(0);
  });

  it("a rename to another tag's name is refused on the page", () => {
    render(<TagManager />);
    fireEvent.click(screen.getByTitle("重命名标签 风景"));
    fireEvent.change(screen.getByLabelText("重命名标签 风景"), { target: { value: "人像" } });
    fireEvent.click(screen.getByText("保存"));
    expect(screen.getByRole("alert").textContent).toBe("已存在同名标签「人像」，请换一个名称");
    expect(appStore.getState().confirmState).toBeNull();
  });
});

describe("NamePrompt", () => {
  it.each<[string, [number, number]]>([
    ["photo.final.jpg", [0, 11]],
    [".env", [0, 4]],
    ["README", [0, 6]],
  ])("renaming %s preselects %j", (name, range) => {
    expect(stemRange(name)).toEqual(range);
  });

  it("a blank name is refused without a command; the backend's refusal stays in the prompt", async () => {
    shell.on("create_file", () => Promise.reject("文件名需要带扩展名，例如 note.txt"));
    appStore.getState().openNamePrompt({ mode: "create-file", parent: "", assetId: null, initial: "" });
    render(<NamePrompt />);
    expect(screen.getByTestId("name-locate").textContent).toBe("根目录 · 图库");
    const input = screen.getByTestId("name-input");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.click(screen.getByTestId("name-submit"));
    expect(screen.getByTestId("name-error").textContent).toBe("文件名不能为空");
    expect(shell.named("create_file")).toHaveLength(0);
    fireEvent.change(input, { target: { value: "缺扩展名" } });
    await act(async () => {
      fireEvent.keyDown(input, { key: "Enter" });
      await flush();
    });
    expect(shell.named("create_file")[0].args).toEqual({ libraryId: 1, parentRel: "", name: "缺扩展名" });
    expect(screen.getByTestId("name-error").textContent).toBe("文件名需要带扩展名，例如 note.txt");
    expect(appStore.getState().namePrompt).not.toBeNull();
  });

  it("a failure after Escape closed the prompt is shown as a toast", async () => {
    const d = deferred();
    shell.on("rename_asset", () => d.promise);
    appStore.getState().openNamePrompt({ mode: "rename-asset", parent: "", assetId: "x", initial: "a.txt" });
    render(<NamePrompt />);
    const input = screen.getByTestId("name-input");
    fireEvent.change(input, { target: { value: "b.txt" } });
    fireEvent.click(screen.getByTestId("name-submit"));
    expect(screen.getByTestId("name-submit").textContent).toBe("处理中…");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(appStore.getState().namePrompt).toBeNull();
    await act(async () => {
      d.reject("已存在同名文件");
      await flush();
    });
    expect(appStore.getState().toast).toBe("已存在同名文件");
  });
});
