import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { appStore, initialAppData } from "../src/core/appStore";
import { prefsStore } from "../src/core/prefsStore";
import { formatBytes, formatDateTime, formatDuration, formatDurationMs } from "../src/core/vocab";
import {
  THUMB_CONCURRENCY,
  loadThumbnail,
  requestThumbnail,
  resetThumbnailsForTest,
  thumbnailsInFlight,
  useThumbnail,
} from "../src/core/thumbnails";
import { HighlightText } from "../src/views/assets/highlight";
import { arrowTarget } from "../src/views/assets/shortcuts";
import { searchFilterFor } from "../src/views/assets/searchInput";
import { addNewBatchTag } from "../src/views/assets/BatchBar";
import { AssetGrid } from "../src/views/assets/AssetGrid";
import { THUMB_SETTLE_MS, useAssetPicture } from "../src/views/assets/AssetCard";
import { AssetList } from "../src/views/assets/AssetList";
import { TopBar } from "../src/app/TopBar";
import { Toast } from "../src/app/Toast";
import { phaseForCheck } from "../src/app/UpdateDialog";
import { handleUncaughtError, handleUnhandledRejection } from "../src/app/errors";
import { itemWindow, rowWindow } from "../src/views/assets/virtual";
import type { UpdateCheckResult } from "../src/core/types";
import { FakeShell, deferred, flush } from "./fakeShell";
import { asset, library, tag } from "./fixtures";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  appStore.setState(initialAppData());
  resetThumbnailsForTest();
});
afterEach(() => {
  cleanup();
  document.getElementById("fatal-overlay")?.remove();
});

describe("formatters", () => {
  it.each<[number | null | undefined, string]>([
    [undefined, ""], [NaN, ""], [0, ""], [-1, ""], [0.4, "0:00"], [4, "0:04"], [59.5, "1:00"],
    [3599.5, "1:00:00"], [3725, "1:02:05"],
  ])("formatDuration(%s) = %j", (v, out) => expect(formatDuration(v)).toBe(out));

  it("formats milliseconds, bytes and instants", () => {
    expect(formatDurationMs(4000)).toBe("0:04");
    expect(formatDurationMs(0)).toBe("");
    expect([1023, 1024, 1536000, 1073741824].map(formatBytes)).toEqual(["1023 B", "1.0 KB", "1.5 MB", "1.00 GB"]);
    expect(formatDateTime(0)).toBe("—");
    expect(formatDateTime(new Date(2026, 0, 2, 3, 4).getTime())).toBe("2026-01-02 03:04");
  });
});

describe("HighlightText", () => {
  it("marks tokens case-insensitively, longest first, with regex characters taken literally", () => {
    const { container } = render(
      <p>
        <HighlightText text="ABC a+b (x <img src=x onerror=alert(1)>" tokens={["ab", "abc", "a+b", "(x", "<img"]} />
      </p>,
    );
    const marks = [...container.querySelectorAll("mark.hl")].map((m) => m.textContent);
    expect(marks).toEqual(["ABC", "a+b", "(x", "<img"]);
    expect(container.querySelector("img")).toBeNull();
    expect(container.innerHTML).toContain("&lt;img");
  });
  it("renders plain text without tokens", () => {
    const { container } = render(<p><HighlightText text="plain" tokens={[]} /></p>);
    expect(container.innerHTML).toBe("<p>plain</p>");
  });
});

describe("thumbnail scheduler", () => {
  it("shares one call per id and caches failures as null", async () => {
    shell.on("ensure_thumbnail", ({ assetId }) => (assetId === "bad" ? Promise.reject("x") : `/t/${assetId}.jpg`));
    const [a, b] = await Promise.all([loadThumbnail("a"), loadThumbnail("a")]);
    expect([a, b]).toEqual(["/t/a.jpg", "/t/a.jpg"]);
    expect(await loadThumbnail("bad")).toBeNull();
    expect(await loadThumbnail("bad")).toBeNull();
    expect(shell.named("ensure_thumbnail").map((c) => c.args.assetId)).toEqual(["a", "bad"]);
  });

  it("caps calls in flight, serves the most urgent first and drops withdrawn requests", async () => {
    const pending = new Map<string, ReturnType<typeof deferred>>();
    shell.on("ensure_thumbnail", ({ assetId }) => {
      const d = deferred();
      pending.set(assetId, d);
      return d.promise;
    });
    const n = THUMB_CONCURRENCY + 3;
    // One render's worth of requests; a lower number is more urgent.
    const reqs = Array.from({ length: n }, (_, i) => requestThumbnail(`id${i}`, n - i));
    reqs[0].cancel(); // least urgent, still queued: never asked
    await flush();
    const started = () => shell.named("ensure_thumbnail").map((c) => c.args.assetId);
    expect(thumbnailsInFlight()).toBe(THUMB_CONCURRENCY);
    expect(started()).toEqual(Array.from({ length: THUMB_CONCURRENCY }, (_, i) => `id${n - 1 - i}`));
    reqs[n - 1].cancel(); // in flight: it still completes and fills the cache
    for (const id of started()) pending.get(id)!.resolve(`/t/${id}.jpg`);
    await flush();
    expect(started()).toHaveLength(n - 1);
    expect(started()).not.toContain("id0");
    expect(await loadThumbnail(`id${n - 1}`)).toBe(`/t/id${n - 1}.jpg`);
  });
});

describe("thumbnail settle delay", () => {
  function Probe({ id }: { id: string }) {
    const url = useThumbnail(id, true, 0, 100);
    return <i data-testid={id} data-url={url ?? ""} />;
  }
  const asked = () => shell.named("ensure_thumbnail").map((c) => c.args.assetId);

  it("asks only for views that stayed mounted that long, and shows a cached answer at once", async () => {
    vi.useFakeTimers();
    try {
      shell.on("ensure_thumbnail", ({ assetId }) => `/t/${assetId}.jpg`);
      const passing = render(<Probe id="gone" />);
      await act(async () => vi.advanceTimersByTime(99));
      passing.unmount();
      render(<Probe id="kept" />);
      await act(async () => vi.advanceTimersByTime(500));
      expect(asked()).toEqual(["kept"]);
      expect(screen.getByTestId("kept").dataset.url).toBe("asset:/t/kept.jpg");

      cleanup();
      render(<Probe id="kept" />);
      expect(screen.getByTestId("kept").dataset.url).toBe("asset:/t/kept.jpg");
      expect(asked()).toEqual(["kept"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("card thumbnails at rest and while scrolling", () => {
  function Card({ id }: { id: string }) {
    const pic = useAssetPicture(asset(id), true, 0, false);
    return <i data-testid={id} data-src={pic.src ?? ""} />;
  }
  const asked = () => shell.named("ensure_thumbnail").map((c) => c.args.assetId);

  it("asks at once for a card drawn at rest, after the settle time for one drawn during a scroll", async () => {
    shell.on("ensure_thumbnail", ({ assetId }) => `/t/${assetId}.jpg`);
    render(<Card id="rest" />);
    await act(flush);
    expect(asked()).toEqual(["rest"]);
    vi.useFakeTimers();
    try {
      document.dispatchEvent(new Event("scroll"));
      render(<Card id="scrolled" />);
      await act(async () => vi.advanceTimersByTime(THUMB_SETTLE_MS - 1));
      expect(asked()).toEqual(["rest"]);
      await act(async () => vi.advanceTimersByTime(1));
      expect(asked()).toEqual(["rest", "scrolled"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("keyboard and search helpers", () => {
  it.each([
    ["ArrowDown", 2, 20, 5, 7],
    ["ArrowDown", 17, 20, 5, 19],
    ["ArrowUp", 2, 20, 5, 0],
    ["ArrowRight", 19, 20, 5, 19],
    ["ArrowLeft", 0, 20, 1, 0],
    ["ArrowDown", 3, 20, 1, 4],
  ])("%s from %i of %i with %i columns → %i", (key, cur, count, cols, out) => {
    expect(arrowTarget(key as string, cur as number, count as number, cols as number)).toBe(out);
  });

  it.each([
    ["blank under a kind filter keeps it", { type: "kind", kind: "image" }, "  ", [], null],
    ["blank under a search returns to all", { type: "search", query: "x", kinds: [], tagIds: [] }, " ", [], { type: "all" }],
    ["kinds alone make a search", { type: "all" }, "", ["video"], { type: "search", query: "", kinds: ["video"], tagIds: [] }],
    ["text is trimmed", { type: "all" }, " 猫 狗 ", [], { type: "search", query: "猫 狗", kinds: [], tagIds: [] }],
  ])("%s", (_l, cur, text, kinds, out) => {
    expect(searchFilterFor(cur as never, text as string, kinds as string[], [])).toEqual(out);
  });

  it("a batch tag name with a comma is refused before any command", async () => {
    appStore.setState({ tags: [tag("t1", "a")] });
    expect(await addNewBatchTag("a,b", ["x", "y"])).toBe(false);
    expect(appStore.getState().toast).toBe("标签名不能包含逗号");
    expect(shell.calls).toEqual([]);
  });

  it("row windows cover the screen plus a margin", () => {
    expect(rowWindow(1000, 100, 0, 5000, 450)).toEqual({ start: 47, end: 58, visStart: 50, visEnd: 55 });
    expect(rowWindow(3, 100, 0, 0, 2000)).toEqual({ start: 0, end: 3, visStart: 0, visEnd: 3 });
  });

  it.each([
    ["a list as long as the window", { start: 0, end: 17, visStart: 0, visEnd: 14 }, 20, 1, { first: 0, last: 17, visFirst: 0, visLast: 14, padTop: 0, padBottom: 30 }],
    ["a list narrowed to one", { start: 0, end: 17, visStart: 0, visEnd: 14 }, 1, 1, { first: 0, last: 1, visFirst: 0, visLast: 1, padTop: 0, padBottom: 0 }],
    ["a window scrolled past a list now empty", { start: 40, end: 60, visStart: 43, visEnd: 57 }, 0, 1, { first: 0, last: 0, visFirst: 0, visLast: 0, padTop: 0, padBottom: 0 }],
    ["grid rows with a partial last row", { start: 0, end: 4, visStart: 0, visEnd: 3 }, 7, 3, { first: 0, last: 7, visFirst: 0, visLast: 7, padTop: 0, padBottom: 0 }],
    ["grid scrolled beyond a shorter list", { start: 5, end: 12, visStart: 8, visEnd: 9 }, 10, 3, { first: 10, last: 10, visFirst: 10, visLast: 10, padTop: 40, padBottom: 0 }],
  ])("item windows stay inside the list: %s", (_l, win, count, perRow, out) => {
    expect(itemWindow(win, count as number, perRow as number, 10)).toEqual(out);
  });
});

describe("views", () => {
  it("the grid renders only a window of a 100,000-asset list", () => {
    const assets = Array.from({ length: 100_000 }, (_, i) => asset(`a${i}`));
    appStore.setState({ assets, allAssets: assets, activeLibId: 1 });
    prefsStore.setState({ thumbSize: 176 });
    const ref = createRef<HTMLDivElement>();
    render(
      <div ref={ref}>
        <AssetGrid scrollRef={ref} />
      </div>,
    );
    const cards = document.querySelectorAll(".asset-card");
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.length).toBeLessThan(200);
  });

  it.each([
    ["grid", AssetGrid],
    ["list", AssetList],
  ])("the %s survives a list narrowed below the rows it draws", (_v, View) => {
    const assets = Array.from({ length: 20 }, (_, i) => asset(`a${i}`));
    appStore.setState({ assets, allAssets: assets, activeLibId: 1 });
    const ref = createRef<HTMLDivElement>();
    render(
      <div ref={ref}>
        <View scrollRef={ref} />
      </div>,
    );
    expect(document.querySelectorAll("[data-id]").length).toBeGreaterThan(1);
    act(() => appStore.setState({ assets: [assets[7]] }));
    expect([...document.querySelectorAll("[data-id]")].map((e) => e.getAttribute("data-id"))).toEqual(["a7"]);
    act(() => appStore.setState({ assets: [] }));
    expect(document.querySelectorAll("[data-id]").length).toBe(0);
  });

  it("the top bar hides library controls without libraries and shows them with", () => {
    render(<TopBar />);
    expect(screen.queryByLabelText("切换素材库")).toBeNull();
    expect(screen.queryByText("扫描")).toBeNull();
    expect(screen.getByText("性能")).toBeTruthy();
    expect(screen.getByTestId("update-btn")).toBeTruthy();
    expect(screen.getByText("只读索引")).toBeTruthy();
    act(() => appStore.setState({ libraries: [library(1, { name: "图库", asset_count: 3 })], activeLibId: 1, scanning: true }));
    expect(screen.getByRole("option").textContent).toBe("图库（3）");
    expect(screen.getByText("扫描中…").closest("button")!.disabled).toBe(true);
  });

  it("the toast carries has-undo and its button runs the undo", async () => {
    const run = vi.fn();
    render(<Toast />);
    act(() => appStore.getState().showToast("已为 2 个素材添加标签「a」", { label: "撤销", run }));
    const el = screen.getByRole("status");
    expect(el.className).toContain("has-undo");
    await act(async () => screen.getByTitle("撤销上一步操作").click());
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe("update check phases", () => {
  const base: UpdateCheckResult = {
    asset: null, checked_at: 0, current: "0.2.1", error: null, from_cache: false, has_update: false,
    latest: "0.2.1", newer: false, notes: [], platform: "linux", released: null,
  };
  it.each<[Partial<UpdateCheckResult>, string, string]>([
    [{ error: "timeout" }, "error", "timeout"],
    [{ has_update: true, newer: true, asset: { format: "tar", sha256: "", size: 1, url: "" } }, "available", ""],
    [{ newer: true }, "error", "当前系统暂无更新包"],
    [{}, "latest", ""],
  ])("%j → %s", (over, phase, message) => {
    expect(phaseForCheck({ ...base, ...over })).toEqual({ phase, message });
  });
});

describe("error overlay", () => {
  it("collects errors as text in one element and ignores the ResizeObserver loop notice", () => {
    handleUncaughtError("<img src=x onerror=alert(1)>", new Error("first"));
    handleUnhandledRejection("plain reason");
    handleUncaughtError("ResizeObserver loop completed with undelivered notifications.", null);
    const overlays = document.querySelectorAll("#fatal-overlay");
    expect(overlays).toHaveLength(1);
    expect(overlays[0].querySelector("img")).toBeNull();
    expect(overlays[0].textContent).toContain("<img src=x onerror=alert(1)>");
    expect(overlays[0].textContent).toContain("UnhandledRejection: plain reason\n");
    expect(overlays[0].textContent).not.toContain("ResizeObserver");
    expect(shell.named("log_client_error").map((c) => c.args.message)).toEqual([
      "<img src=x onerror=alert(1)>",
      "UnhandledRejection: plain reason",
    ]);
  });

  it("a failing error report is swallowed", async () => {
    shell.on("log_client_error", () => Promise.reject("down"));
    handleUncaughtError("x", null);
    await flush();
    expect(document.getElementById("fatal-overlay")).toBeTruthy();
  });
});
