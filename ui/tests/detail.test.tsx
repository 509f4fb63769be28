import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import { prefsStore } from "../src/core/prefsStore";
import { resetThumbnailsForTest } from "../src/core/thumbnails";
import type { Asset } from "../src/core/types";
import { AssetPreview } from "../src/views/detail/AssetPreview";
import { CodeLines, codeRows } from "../src/views/detail/CodeLines";
import { DetailPanel } from "../src/views/detail/DetailPanel";
import { infoRows } from "../src/views/detail/InfoCard";
import { loadPalette, paletteFromRGBA, toHexColor } from "../src/views/detail/palette";
import { FakeShell, deferred, flush } from "./fakeShell";
import { asset } from "./fixtures";

// Extraction needs a real canvas: the panel tests get the colours of the URL they ask for.
vi.mock("../src/views/detail/palette", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../src/views/detail/palette")>()),
  loadPalette: vi.fn(async (_id: string, url: string) => [url.endsWith("/clip.jpg") ? "#1E3CDC" : "#DC1E1E"]),
}));

const px = (...colours: [number, number, number, number][]) => colours.flat();
const repeat = (n: number, c: [number, number, number, number]) => Array.from({ length: n }, () => c);

describe("paletteFromRGBA", () => {
  it.each<[string, number[], string[]]>([
    ["transparent, white and black pixels give nothing", px([200, 0, 0, 100], [255, 255, 255, 255], [250, 240, 245, 255], [10, 12, 15, 255]), []],
    ["two colours closer than 46 give one", px(...repeat(3, [200, 40, 40, 255]), [220, 60, 60, 255]), ["#C82828"]],
    ["distant colours are kept, largest bucket first", px([20, 40, 220, 255], ...repeat(2, [200, 40, 40, 255])), ["#C82828", "#1428DC"]],
    ["equal counts keep first appearance", px([20, 200, 40, 255], [200, 40, 40, 255]), ["#14C828", "#C82828"]],
    ["a bucket shows its average", px([32, 32, 200, 255], [46, 46, 206, 255]), ["#2727CB"]],
  ])("%s", (_l, data, out) => {
    expect(paletteFromRGBA(data)).toEqual(out);
  });

  it("takes at most six colours", () => {
    const colours: [number, number, number, number][] = [
      [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [255, 255, 0, 255], [0, 255, 255, 255], [255, 0, 255, 255], [128, 128, 128, 255],
    ];
    expect(paletteFromRGBA(px(...colours))).toHaveLength(6);
  });

  it("clamps and rounds channels", () => {
    expect(toHexColor(-3, 255.6, 10.5)).toBe("#00FF0B");
  });
});

describe("CodeLines", () => {
  it("numbers at most 800 lines, drops one trailing line feed and shows blank lines as a space", () => {
    expect(codeRows("a\n\nb\n")).toEqual(["a", "", "b"]);
    const long = Array.from({ length: 1000 }, (_, i) => `l${i + 1}`).join("\n");
    const { container, rerender } = render(<CodeLines text={long} lineNumbers />);
    const rows = container.querySelectorAll(".doc-code-line");
    expect(rows).toHaveLength(800);
    expect(rows[799].querySelector(".ln")!.textContent).toBe("800");
    rerender(<CodeLines text={"x\n\ny"} lineNumbers />);
    expect(container.querySelectorAll(".lc")[1].textContent).toBe(" ");
    rerender(<CodeLines text={long} lineNumbers={false} />);
    expect(container.textContent).toContain("l1000");
    cleanup();
  });
});

describe("infoRows", () => {
  it("lists archive totals, codec and sample rate in order", () => {
    const a = asset("z", { kind: "archive", ext: "zip", size: 2048, mtime: 0 });
    const rows = infoRows(a, { codec: "aac", sample_rate: 44100, channels: 2, archive: { total: 1000, truncated: true, limit: 300, entries: [] } });
    expect(rows).toEqual([
      ["类型", "压缩包 · ZIP"], ["大小", "2.0 KB"], ["编码", "AAC · ZIP"], ["采样率", "44100 Hz · 2 声道"],
      ["条目", "1000 项（列前 300）"], ["修改", "—"],
    ]);
  });
});

describe("AssetPreview", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
    resetThumbnailsForTest();
    shell.on("ensure_thumbnail", ({ assetId }) => `/thumbs/${assetId}.jpg`);
    shell.on("get_asset_file", ({ assetId }) => ({ path: `/lib/${assetId}` }));
    appStore.setState(initialAppData());
  });
  afterEach(cleanup);

  const show = async (a: Asset) => {
    render(<AssetPreview asset={a} />);
    await act(flush);
    await act(flush);
  };
  const img = (kind: string) => document.querySelector<HTMLImageElement>(`img[data-preview="${kind}"]`);

  it.each<[string, Partial<Asset>, string | null, string]>([
    ["a gif shows its own file", { kind: "image", ext: "gif" }, "/lib/", "image"],
    ["a heic shows the rendered preview", { kind: "image", ext: "heic" }, "/previews/", "image"],
    ["a tif falls back to the thumbnail", { kind: "image", ext: "tif" }, "/thumbs/", "image"],
    ["a pdf shows its first page", { kind: "pdf", ext: "pdf" }, "/previews/", "pdf"],
  ])("%s", async (_l, over, prefix, kind) => {
    shell.on("ensure_preview_image", ({ assetId }) => (over.ext === "tif" ? null : `/previews/${assetId}.jpg`));
    await show(asset("x", over));
    expect(img(kind)!.getAttribute("src")).toContain("asset:" + prefix);
  });

  it("an image with no source at all says so once loading ends", async () => {
    shell.on("ensure_thumbnail", () => null);
    shell.on("ensure_preview_image", () => null);
    await show(asset("x", { kind: "image", ext: "heic" }));
    expect(screen.getByText("暂不支持预览该图片格式")).toBeTruthy();
  });

  it.each<[string, Partial<Asset>, Record<string, (a: any) => unknown>, string[], string]>([
    ["mkv is never played", { kind: "video", ext: "mkv" }, {}, ["应用内不能播放该视频", "MKV 容器 / 编码不支持应用内播放，可用系统应用打开"], "video"],
    ["flac shows the card with its cover", { kind: "audio", ext: "flac" }, { ensure_cover: () => "/covers/c.jpg" }, ["应用内不能播放该音频", "FLAC 格式不支持应用内播放，可用系统应用打开"], "audio"],
    ["legacy office", { kind: "doc", ext: "xls" }, { get_doc_text: () => Promise.reject("LEGACY_OFFICE") }, ["旧版 Office / 其他文档格式", "系统打开", "访达"], "doc"],
    ["another doc error is the message", { kind: "doc", ext: "rtf" }, { get_doc_text: () => Promise.reject("文件已丢失") }, ["文件已丢失"], ""],
    ["an empty document", { kind: "doc", ext: "txt" }, { get_doc_text: () => ({ text: "", truncated: false }) }, ["（文档内容为空）"], ""],
    ["a long document is marked as cut", { kind: "doc", ext: "txt" }, { get_doc_text: () => ({ text: "x", truncated: true }) }, ["仅预览前 12000 字"], ""],
    ["unknown formats", { kind: "other", ext: "bin" }, {}, ["此格式暂不支持内联预览", "可用系统应用打开"], ""],
  ])("%s", async (_l, over, handlers, texts, noElement) => {
    for (const [name, h] of Object.entries(handlers)) shell.on(name, h);
    await show(asset("x", over));
    for (const t of texts) expect(document.body.textContent).toContain(t);
    if (noElement) expect(document.querySelector(noElement)).toBeNull();
    if (over.ext === "flac") expect(document.querySelector(".info-card img")!.getAttribute("src")).toBe("asset:/covers/c.jpg");
  });

  it("an archive listing shows 120 files and the cut note", async () => {
    const entries = [{ name: "pack/", size: 0, is_dir: true }, ...Array.from({ length: 300 }, (_, i) => ({ name: `pack/f${i}.txt`, size: 10, is_dir: false }))];
    shell.on("asset_info", () => ({ archive: { entries, total: 1000, truncated: true, limit: 300 } }));
    await show(asset("x", { kind: "archive", ext: "zip" }));
    expect(screen.getByText("压缩包清单")).toBeTruthy();
    expect(screen.getByTestId("archive-list").querySelectorAll(".ic-arc-row")).toHaveLength(120);
    expect(screen.getByText("1000 项（列前 300）")).toBeTruthy();
    expect(screen.getByText("仅列前 300 条")).toBeTruthy();
  });

  it("a playable video becomes the info card after a playback error", async () => {
    await show(asset("x", { kind: "video", ext: "mp4" }));
    const video = document.querySelector('video[data-preview="video"]')!;
    expect(video.getAttribute("src")).toBe("asset:/lib/x");
    expect(video.getAttribute("poster")).toBe("asset:/thumbs/x.jpg");
    fireEvent.error(video);
    expect(screen.getByText("该视频编码无法在应用内解码，可用系统应用打开")).toBeTruthy();
  });

  it("a reply for the previous asset is dropped", async () => {
    const late = deferred<{ path: string }>();
    shell.on("get_asset_file", ({ assetId }) => (assetId === "old" ? late.promise : { path: `/lib/${assetId}` }));
    const { rerender } = render(<AssetPreview asset={asset("old", { ext: "png" })} />);
    rerender(<AssetPreview asset={asset("new", { ext: "png" })} />);
    await act(flush);
    await act(async () => late.resolve({ path: "/lib/old" }));
    expect(img("image")!.getAttribute("src")).toBe("asset:/lib/new");
  });
});

describe("DetailPanel", () => {
  let shell: FakeShell;
  const a1 = asset("a1", { kind: "other", ext: "bin", name: "one.bin" });
  const a2 = asset("a2", { kind: "other", ext: "bin", name: "two.bin" });
  beforeEach(() => {
    shell = new FakeShell().install();
    resetThumbnailsForTest();
    appStore.setState({ ...initialAppData(), ready: true, activeLibId: 1, allAssets: [a1, a2], assets: [a1, a2], detailId: "a1" });
    prefsStore.setState({ ratings: {}, notes: {}, marked: {} });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("shows the empty state when docked and nothing when floating", () => {
    appStore.setState({ detailId: null });
    const { container, rerender } = render(<DetailPanel />);
    expect(screen.getByText("选中素材查看详情")).toBeTruthy();
    rerender(<DetailPanel floating />);
    expect(container.innerHTML).toBe("");
  });

  it("the same star again clears the rating", () => {
    render(<DetailPanel />);
    fireEvent.click(screen.getByLabelText("3 星"));
    expect(prefsStore.getState().ratings).toEqual({ a1: 3 });
    expect(screen.getByText("3 / 5")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("3 星"));
    expect(prefsStore.getState().ratings).toEqual({});
    expect(screen.getByText("未评分")).toBeTruthy();
  });

  it("notes save 320 ms after typing, at once on leaving, and a pending save survives switching asset", () => {
    vi.useFakeTimers();
    render(<DetailPanel />);
    const area = () => screen.getByPlaceholderText("写点备注，例如拍摄地点、用途、待办…") as HTMLTextAreaElement;
    fireEvent.change(area(), { target: { value: "拍摄地点" } });
    act(() => vi.advanceTimersByTime(319));
    expect(prefsStore.getState().notes).toEqual({});
    act(() => vi.advanceTimersByTime(1));
    expect(prefsStore.getState().notes).toEqual({ a1: "拍摄地点" });
    fireEvent.change(area(), { target: { value: "" } });
    fireEvent.blur(area());
    expect(prefsStore.getState().notes).toEqual({});
    fireEvent.change(area(), { target: { value: "待办" } });
    act(() => appStore.getState().setDetailId("a2"));
    expect(prefsStore.getState().notes).toEqual({ a1: "待办" });
    expect(area().value).toBe("");
  });

  it.each([
    ["already cached", true],
    ["still being made", false],
  ])("after a video, a picture whose thumbnail is %s gets its own colours", async (_l, cachedFirst) => {
    const clip = asset("clip", { kind: "video", ext: "mp4", name: "clip.mp4" });
    const red = asset("red", { kind: "image", ext: "png", name: "red.png" });
    appStore.setState({ allAssets: [clip, red], assets: [clip, red], detailId: "clip" });
    const redThumb = deferred<string>();
    shell.on("ensure_thumbnail", ({ assetId }) => (assetId === "clip" ? "/t/clip.jpg" : redThumb.promise));
    vi.mocked(loadPalette).mockClear();
    if (cachedFirst) redThumb.resolve("/t/red.jpg");
    render(<DetailPanel />);
    await act(flush);
    expect(screen.getByTitle("复制 #1E3CDC")).toBeTruthy();
    act(() => appStore.getState().setDetailId("red"));
    await act(flush);
    if (!cachedFirst) {
      expect(document.querySelectorAll(".dp-swatch.placeholder")).toHaveLength(4);
      await act(async () => redThumb.resolve("/t/red.jpg"));
    }
    await act(flush);
    expect(vi.mocked(loadPalette).mock.calls).toEqual([
      ["clip", "asset:/t/clip.jpg"],
      ["red", "asset:/t/red.jpg"],
    ]);
    expect(screen.getByTitle("复制 #DC1E1E")).toBeTruthy();
  });

  it("marking toggles the local mark with its toasts", () => {
    render(<DetailPanel />);
    fireEvent.click(screen.getByText("标记待删"));
    expect(prefsStore.getState().marked).toEqual({ a1: true });
    expect(appStore.getState().toast).toBe("已标记「one.bin」待删除（仅本地标记，不会删除源文件）");
    fireEvent.click(screen.getByText("已标待删"));
    expect(appStore.getState().toast).toBe("已取消待删除标记");
    expect(shell.calls.some((c) => c.name === "set_favorite")).toBe(false);
  });

  it("open failures become toasts; rename opens the name prompt", async () => {
    shell.on("open_asset", () => Promise.reject("文件已丢失"));
    render(<DetailPanel />);
    await act(async () => {
      fireEvent.click(screen.getByText("打开"));
      await flush();
    });
    expect(appStore.getState().toast).toBe("文件已丢失");
    fireEvent.click(screen.getByTestId("detail-rename"));
    expect(appStore.getState().namePrompt).toEqual({ mode: "rename-asset", parent: "", assetId: "a1", initial: "one.bin" });
  });
});
