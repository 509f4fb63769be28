import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, initialAppData } from "../src/core/appStore";
import { prefsStore } from "../src/core/prefsStore";
import { applySwitches, filterFromSwitch, hasFlag, parseCanvasMove, runCliAutomation, valueSwitch } from "../src/automation/switches";
import { findButton, poll } from "../src/automation/helpers";
import { CaseLog } from "../src/automation/uiselftest";
import { canvasDebugFlags, setCanvasDebugFlags } from "../src/views/canvas/debugFlags";
import { FakeShell } from "./fakeShell";
import { asset, library, tag } from "./fixtures";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  appStore.setState({
    ...initialAppData(),
    ready: true,
    activeLibId: 1,
    libraries: [library(1, { name: "图库" }), library(2, { name: "另一个库" })],
    smartFolders: [{ id: "sf1", name: "图片与视频", icon: null, rules_json: "{}", enabled: true, created_at: 0, updated_at: 0 }],
    tags: [tag("t1", "精选")],
  });
  setCanvasDebugFlags("");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("switch parsing", () => {
  const args = ["/bin/corvane", "--search=", "--search-kinds=image, ,video", "--view=canvas", "--view=assets", "--canvas-reset", "--select"];

  it("takes the first value of an exact name, and flags only as whole arguments", () => {
    expect(valueSwitch(args, "search")).toBe("");
    expect(valueSwitch(args, "search-kinds")).toBe("image, ,video");
    expect(valueSwitch(args, "view")).toBe("canvas");
    expect(valueSwitch(args, "theme")).toBeNull();
    expect(hasFlag(args, "canvas-reset")).toBe(true);
    expect(valueSwitch(args, "select")).toBeNull();
    expect(hasFlag(args, "view")).toBe(false);
  });

  it.each([
    ["root,10,20", { node_key: "root", x: 10, y: 20 }],
    ["dir:a,b,1.5,-2", { node_key: "dir:a,b", x: 1.5, y: -2 }],
    ["root,10,", null],
    ["root,10,abc", null],
    [",1,2", null],
    ["root,1", null],
  ])("canvas-move %j", (v, expected) => {
    expect(parseCanvasMove(v)).toEqual(expected);
  });

  it.each([
    ["all", { type: "all" }],
    ["kind:video", { type: "kind", kind: "video" }],
    ["folder:a:b", { type: "folder", path: "a:b" }],
    ["smart:图片与视频", { type: "smart", smartId: "sf1" }],
    ["smart:图片", null],
    ["search:海", { type: "search", query: "海", kinds: [], tagIds: [] }],
    ["bogus:x", null],
  ])("filter %j", (v, expected) => {
    expect(filterFromSwitch(v)).toEqual(expected);
  });
});

describe("applySwitches", () => {
  it("an empty search switch still sets an empty search; lists are trimmed and tags mapped", async () => {
    vi.useFakeTimers();
    const p = applySwitches(["--search=  ", "--search-tags=精选,无此标签", "--search-kinds=image, ,video"]);
    await vi.runAllTimersAsync();
    await p;
    expect(appStore.getState().filter).toEqual({ type: "search", query: "", kinds: ["image", "video"], tagIds: ["t1"] });
  });

  it("selects nothing for 0 or a non-number, and the first n shown assets otherwise", async () => {
    vi.useFakeTimers();
    appStore.setState({ assets: ["a", "b", "c"].map((id) => asset(id)) });
    for (const v of ["0", "abc"]) {
      const p = applySwitches([`--select=${v}`]);
      await vi.runAllTimersAsync();
      await p;
      expect(appStore.getState().selected).toEqual([]);
    }
    const p = applySwitches(["--select=2"]);
    await vi.runAllTimersAsync();
    await p;
    expect(appStore.getState().selected).toEqual(["a", "b"]);
  });

  it("applies view, debug flags, canvas moves, theme and an unknown policy as keep_shortest", async () => {
    vi.useFakeTimers();
    shell.on("find_duplicates", () => ({ groups: [] })).on("list_cleanup_batches", () => ({ batches: [] }));
    const p = applySwitches([
      "--view=canvas",
      "--canvas-debug=plain,no-minimap",
      "--canvas-move=root,10,",
      "--canvas-move=dir:x,5,6",
      "--theme=light",
      "--viewmode=tiles",
      "--open-dup-clean=bogus",
      "--library=另一",
    ]);
    await vi.runAllTimersAsync();
    await p;
    const s = appStore.getState();
    expect(s.view).toBe("canvas");
    expect(s.viewMode).toBe("grid");
    expect(canvasDebugFlags.getState()).toMatchObject({ plain: false, noMinimap: true });
    // only the first canvas-move counts, and its empty y is not a number
    expect(shell.named("save_canvas_positions")).toHaveLength(0);
    expect(prefsStore.getState().theme).toBe("light");
    expect(shell.named("plan_duplicate_cleanup")[0].args).toMatchObject({ policy: "keep_shortest", groupHashes: null });
    expect(shell.named("set_active_library")[0].args).toEqual({ libraryId: 2 });
    // the library switch (step 3) ran before the cleanup preview (step 19)
    const order = shell.calls.map((c) => c.name);
    expect(order.indexOf("set_active_library")).toBeLessThan(order.indexOf("plan_duplicate_cleanup"));
    prefsStore.getState().setTheme("dark");
  });

  it("a failing add-library becomes a toast and the later switches still run; a failing cli_args does nothing", async () => {
    shell.on("add_library", () => Promise.reject("文件夹不存在")).on("cli_args", () => ["--add-library=/nope", "--view=canvas"]);
    await runCliAutomation();
    expect(appStore.getState().toast).toBe("文件夹不存在");
    expect(appStore.getState().view).toBe("canvas");

    appStore.setState({ view: "assets" });
    shell.on("cli_args", () => Promise.reject("no args"));
    await runCliAutomation();
    expect(appStore.getState().view).toBe("assets");
  });
});

describe("self-test bookkeeping", () => {
  it("a throw fails the unrecorded cases of its block; the last block records only its first case", async () => {
    const log = new CaseLog();
    await log.block(["a", "b", "c"], async () => {
      log.record("a", true, "fine");
      throw "boom";
    });
    await log.lastBlock("x", async () => {
      log.record("x", true, "made");
      throw "later";
    });
    await log.lastBlock("y", async () => {
      throw "first";
    });
    const r = log.result(new Date(0));
    expect(r.cases).toEqual([
      { id: "a", ok: true, detail: "fine" },
      { id: "b", ok: false, detail: "boom" },
      { id: "c", ok: false, detail: "boom" },
      { id: "x", ok: true, detail: "made" },
      { id: "y", ok: false, detail: "first" },
    ]);
    expect([r.total, r.passed, r.failed, r.at]).toEqual([5, 2, 3, "1970-01-01T00:00:00.000Z"]);
    expect(shell.named("ui_trace").map((c) => c.args.msg.replace(/^\[[^\]]+\] /, ""))).toContain("case:b:false");
  });

  it("finds a button in the topmost dialog before the ones below it", () => {
    document.body.innerHTML = `
      <div role="dialog" id="below"><button>恢复本批</button></div>
      <div role="dialog" id="top"><button>完成</button><button>恢复本批（校验 SHA-256）</button></div>`;
    expect(findButton("恢复本批")?.textContent).toBe("恢复本批（校验 SHA-256）");
    expect(findButton("完成")?.parentElement?.id).toBe("top");
    document.body.innerHTML = "<div><button>打开</button></div>";
    expect(findButton("打开")).not.toBeNull();
    expect(findButton("没有")).toBeNull();
  });

  it("poll answers the last test once the limit passed", async () => {
    let n = 0;
    expect(await poll(() => ++n >= 3, 1000)).toBe(true);
    expect(await poll(() => 0, 100)).toBe(0);
  });
});
