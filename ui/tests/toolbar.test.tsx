import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import { Toolbar } from "../src/views/assets/Toolbar";
import { UpdateDialog } from "../src/app/UpdateDialog";
import { updateStore } from "../src/app/updateStore";
import { FakeShell, deferred } from "./fakeShell";
import { asset, tag } from "./fixtures";

let shell: FakeShell;
const st = () => appStore.getState();

beforeEach(() => {
  shell = new FakeShell().install();
  shell.on("search_assets", ({ query }) => ({ assets: [asset("hit")], total: 1, elapsed_ms: 2.5, elapsed_us: 2500, query, kinds: [], tag_ids: [] }));
  appStore.setState({ ...initialAppData(), activeLibId: 1, allAssets: [asset("a"), asset("b")], assets: [asset("a"), asset("b")], tags: [tag("t1", "红色")] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("search box", () => {
  it("applies typing 220 ms after the last keystroke, and chips at once", async () => {
    vi.useFakeTimers();
    render(<Toolbar />);
    const input = screen.getByLabelText("搜索素材");
    fireEvent.change(input, { target: { value: "猫" } });
    await act(async () => vi.advanceTimersByTime(150));
    fireEvent.change(input, { target: { value: "猫 狗 " } });
    await act(async () => vi.advanceTimersByTime(219));
    expect(st().filter).toEqual({ type: "all" });
    await act(async () => vi.advanceTimersByTime(1));
    expect(st().filter).toEqual({ type: "search", query: "猫 狗", kinds: [], tagIds: [] });
    expect(shell.named("search_assets")).toHaveLength(1);
    expect(screen.getAllByText("后端实测 2.5 ms")).toHaveLength(2); // popover foot and summary strip

    fireEvent.click(screen.getByRole("button", { name: /视频/ }));
    expect(st().filter).toEqual({ type: "search", query: "猫 狗", kinds: ["video"], tagIds: [] });
    // psd, raw and font are offered only once chosen; code and archive never
    expect(screen.queryByRole("button", { name: /设计稿/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /代码/ })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "移除关键词" }));
    expect(st().filter).toEqual({ type: "search", query: "", kinds: ["video"], tagIds: [] });
    expect((input as HTMLInputElement).value).toBe("");
  });

  it("blank text leaves a kind filter alone and clears a search back to all", async () => {
    vi.useFakeTimers();
    appStore.setState({ filter: { type: "kind", kind: "image" } });
    render(<Toolbar />);
    const input = screen.getByLabelText("搜索素材");
    fireEvent.change(input, { target: { value: "   " } });
    await act(async () => vi.advanceTimersByTime(220));
    expect(st().filter).toEqual({ type: "kind", kind: "image" });
    await act(async () => st().setFilter({ type: "search", query: "x", kinds: [], tagIds: [] }));
    expect((input as HTMLInputElement).value).toBe("x");
    fireEvent.click(screen.getByLabelText("清除搜索"));
    expect(st().filter).toEqual({ type: "all" });
    expect(document.activeElement).toBe(input);
  });

  it("titles follow the filter", () => {
    render(<Toolbar />);
    const title = () => document.querySelector(".tb-title")!.textContent;
    expect(title()).toBe("全部素材");
    act(() => appStore.setState({ filter: { type: "color", family: "gray" } }));
    expect(title()).toBe("颜色：灰");
    act(() => appStore.setState({ filter: { type: "smart", smartId: "gone" } }));
    expect(title()).toBe("智能文件夹");
    act(() => appStore.setState({ filter: { type: "folder", path: "a/b" } }));
    expect(title()).toBe("b");
  });
});

describe("update dialog", () => {
  it("checks once per opening, returns to available on cancel, and stays open while installing", async () => {
    const check = {
      asset: { format: "tar.gz", sha256: "x", size: 2048, url: "u" }, checked_at: 0, current: "0.2.1", error: null,
      from_cache: false, has_update: true, latest: "0.3.0", newer: true, notes: ["a", "b", "c", "d", "e"], platform: "linux", released: "2027-01-01",
    };
    shell.on("update_check", () => check);
    const install = deferred();
    shell.on("update_install", () => install.promise);
    render(<UpdateDialog />);
    await act(async () => updateStore.getState().openModal());
    expect(shell.named("update_check")).toEqual([{ name: "update_check", args: { force: true } }]);
    expect(screen.getByTestId("update-modal").textContent).toContain("当前版本 0.2.1 · 最新 0.3.0");
    expect(screen.getByText("更多说明（3）")).toBeTruthy();
    expect(screen.getAllByRole("listitem")).toHaveLength(2);

    await act(async () => fireEvent.click(screen.getByText("下载更新")));
    expect(screen.getByText("正在下载 0.3.0…")).toBeTruthy();
    await act(async () => shell.emit("update-progress", { phase: "download", downloaded: 1024, total: 2048, percent: 50 }));
    expect(screen.getByText("1.0 KB / 2.0 KB · 50%")).toBeTruthy();
    await act(async () => shell.emit("update-done", { ok: false, cancelled: true }));
    expect(screen.getByText("已取消下载")).toBeTruthy();
    expect(screen.getByText("下载更新")).toBeTruthy();

    await act(async () => shell.emit("update-done", { ok: true, path: "/d/pkg", size: 2048 }));
    await act(async () => fireEvent.click(screen.getByText("重启并安装")));
    expect(screen.getByText("正在安装并重启…")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("关闭"));
    expect(updateStore.getState().open).toBe(true);
    await act(async () => install.reject("x".repeat(200)));
    expect(screen.getByText("x".repeat(140))).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByLabelText("关闭")));
    await act(async () => updateStore.getState().openModal());
    expect(shell.named("update_check")).toHaveLength(2);
  });
});
