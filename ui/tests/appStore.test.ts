import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, initialAppData } from "../src/core/appStore";
import type { Asset, Tag } from "../src/core/types";
import { FakeShell, deferred, flush } from "./fakeShell";
import { asset, library, tag } from "./fixtures";


const st = () => appStore.getState();

/** A backend that keeps tag links, so undo can be checked against real state. */
function taggedBackend(assets: Asset[], tags: Tag[], links: Record<string, string[]>) {
  const s = new FakeShell();
  const view = () =>
    assets.map((a) => ({ ...a, tags: tags.filter((t) => (links[a.id] ?? []).includes(t.id)) }));
  s.on("query_assets", () => view())
    .on("list_tags", () => tags)
    .on("list_smart_folders", () => [])
    .on("get_canvas_state", () => [])
    .on("list_folders", () => [])
    .on("set_asset_tags", ({ assetIds, tagId, add }) => {
      for (const id of assetIds as string[]) {
        const cur = links[id] ?? [];
        links[id] = add ? [...new Set([...cur, tagId])] : cur.filter((t) => t !== tagId);
      }
      return null;
    })
    .on("create_tag", ({ name }) => {
      const t = tag("t" + (tags.length + 1), name);
      tags.push(t);
      return t;
    });
  return s;
}

async function startWith(s: FakeShell, libId = 1) {
  s.install();
  appStore.setState({ ...initialAppData(), activeLibId: libId, libraries: [library(libId, { active: true })] });
  await st().refreshActive();
}

beforeEach(() => {
  appStore.setState(initialAppData());
});
afterEach(() => {
  vi.useRealTimers();
  st().showToast(null);
});

describe("recompute", () => {
  const searchReply = (names: string[]) => ({
    assets: names.map((n) => asset(n)),
    total: names.length,
    elapsed_ms: 1.5,
    elapsed_us: 1500,
    query: "",
    kinds: [],
    tag_ids: [],
  });

  it("drops a late reply of an older search", async () => {
    const first = deferred();
    const second = deferred();
    const s = taggedBackend([asset("x")], [], {});
    s.on("search_assets", ({ query }) => (query === "a" ? first.promise : second.promise));
    await startWith(s);
    const p1 = st().setFilter({ type: "search", query: "a", kinds: [], tagIds: [] });
    const p2 = st().setFilter({ type: "search", query: "ab", kinds: [], tagIds: [] });
    second.resolve(searchReply(["ab1"]));
    await p2;
    first.resolve(searchReply(["a1", "a2"]));
    await p1;
    expect(st().assets.map((a) => a.id)).toEqual(["ab1"]);
    expect(st().searchMeta).toEqual({ elapsedMs: 1.5, total: 1 });
  });

  it("a blank search sorts the loaded list locally, without a call, and drops replies in flight", async () => {
    const pending = deferred();
    const s = taggedBackend([asset("old", { mtime: 1 }), asset("new", { mtime: 9 })], [], {});
    s.on("search_assets", () => pending.promise);
    await startWith(s);
    const p1 = st().setFilter({ type: "search", query: "q", kinds: [], tagIds: [] });
    await st().setFilter({ type: "search", query: "   ", kinds: [""], tagIds: [] });
    pending.resolve(searchReply(["stale"]));
    await p1;
    expect(st().assets.map((a) => a.id)).toEqual(["new", "old"]);
    expect(st().searchMeta).toBeNull();
    expect(s.named("search_assets")).toHaveLength(1);
  });

  it("sends the trimmed query, the sort and non-empty kinds; a failure empties the list with a message", async () => {
    const s = taggedBackend([asset("x")], [], {});
    s.on("search_assets", () => Promise.reject("database is locked"));
    await startWith(s);
    await st().setFilter({ type: "search", query: "  猫  ", kinds: ["image", ""], tagIds: [] });
    expect(s.named("search_assets")[0].args).toEqual({
      libraryId: 1, query: "猫", kinds: ["image"], tagIds: [], sort: { field: "mtime", dir: "desc" },
    });
    expect(st().assets).toEqual([]);
    expect(st().toast).toBe("搜索失败：database is locked");
  });

  it.each([
    ["missing", [], 0],
    ["disabled", [{ id: "sf", name: "n", icon: null, rules_json: "{}", enabled: false, created_at: 0, updated_at: 0 }], 0],
    ["invalid JSON", [{ id: "sf", name: "n", icon: null, rules_json: "{", enabled: true, created_at: 0, updated_at: 0 }], 0],
  ])("a %s smart folder shows nothing and sends no query", async (_l, folders, queries) => {
    const s = taggedBackend([asset("x")], [], {});
    s.on("list_smart_folders", () => folders);
    await startWith(s);
    const before = s.named("query_assets").length;
    await st().setFilter({ type: "smart", smartId: "sf" });
    expect(st().assets).toEqual([]);
    expect(s.named("query_assets").length - before).toBe(queries);
    expect(st().toast).toBeNull();
  });

  it("a smart folder's rules are sent with the current sort added", async () => {
    const s = taggedBackend([asset("x")], [], {});
    s.on("list_smart_folders", () => [
      { id: "sf", name: "n", icon: null, rules_json: '{"rules":[],"match":"all","sort":{"field":"size"}}', enabled: true, created_at: 0, updated_at: 0 },
    ]);
    await startWith(s);
    await st().setSort({ field: "name", dir: "asc" });
    await st().setFilter({ type: "smart", smartId: "sf" });
    expect(s.named("query_assets").at(-1)!.args.rules).toEqual({ rules: [], match: "all", sort: { field: "name", dir: "asc" } });
  });
});

describe("refreshActive", () => {
  it("back-fills durations once per library before the first list load, even when that fails", async () => {
    const s = taggedBackend([asset("x")], [], {});
    s.on("ensure_video_durations", () => Promise.reject("no tool"));
    await startWith(s);
    await st().refreshActive();
    expect(s.named("ensure_video_durations")).toHaveLength(1);
    expect(s.calls.findIndex((c) => c.name === "ensure_video_durations")).toBeLessThan(
      s.calls.findIndex((c) => c.name === "query_assets"),
    );
  });

  it("a failing folder list only empties the folders; a failing list load stores nothing and rejects", async () => {
    const s = taggedBackend([asset("x")], [tag("t1", "T")], {});
    s.on("list_folders", () => Promise.reject("io"));
    s.on("get_canvas_state", () => [{ node_key: "root", x: 1, y: 2, collapsed: true }]);
    await startWith(s);
    expect(st().allAssets).toHaveLength(1);
    expect(st().folders).toEqual([]);
    expect(st().canvasStates.root).toMatchObject({ x: 1, collapsed: true });
    s.on("list_tags", () => Promise.reject("tags broken"));
    s.on("query_assets", () => [asset("x"), asset("y")]);
    await expect(st().refreshActive()).rejects.toBe("tags broken");
    expect(st().allAssets).toHaveLength(1);
  });
});

describe("a reload keeps what did not change", () => {
  it("an unchanged backend leaves lists and records as they were; a favourite replaces only its record", async () => {
    const rows = [asset("a", { mtime: 3 }), asset("b", { mtime: 2 }), asset("c", { mtime: 1 })];
    const s = taggedBackend(rows, [tag("t1", "T")], {});
    s.on("set_favorite", ({ assetIds, favorite }) => {
      for (const r of rows) if ((assetIds as string[]).includes(r.id)) r.favorite = favorite as boolean;
      return null;
    });
    await startWith(s);
    const { allAssets, assets, tags } = st();
    await st().refreshActive();
    expect(st().allAssets).toBe(allAssets);
    expect(st().assets).toBe(assets);
    expect(st().tags).toBe(tags);

    await st().toggleFavorite(["b"]);
    expect(st().allAssets.map((a) => [a.id, a.favorite])).toEqual([["a", false], ["b", true], ["c", false]]);
    expect(st().assets.map((a) => a.id)).toEqual(["a", "b", "c"]);
    expect(st().assets[0]).toBe(assets[0]);
    expect(st().assets[1]).not.toBe(assets[1]);
    await st().setFilter({ type: "favorite" });
    expect(st().assets.map((a) => a.id)).toEqual(["b"]);
  });
});

describe("toggleFavorite", () => {
  it("shows the change once the command succeeded, then holds what the reload brings", async () => {
    const s = taggedBackend([asset("a"), asset("b")], [], {});
    await startWith(s);
    const reload = deferred();
    s.on("set_favorite", () => null).on("query_assets", () => reload.promise);
    const done = st().toggleFavorite(["a"]);
    await vi.waitFor(() => expect(s.named("query_assets").length).toBeGreaterThan(1));
    const favs = (list: Asset[]) => list.filter((a) => a.favorite).map((a) => a.id);
    expect(favs(st().assets)).toEqual(["a"]);
    expect(favs(st().allAssets)).toEqual(["a"]);
    // The backend is the record: what it answers is what stays.
    reload.resolve([asset("a", { favorite: true }), asset("b", { favorite: true })]);
    await done;
    expect(st().allAssets.map((a) => a.favorite)).toEqual([true, true]);
  });

  it("marks the right record after reloads that changed and reordered the list", async () => {
    const rows = [asset("a", { mtime: 3 }), asset("b", { mtime: 2 }), asset("c", { mtime: 1 })];
    const s = taggedBackend(rows, [], {});
    await startWith(s);
    await st().toggleFavorite(["c"], false); // builds the index of the first list
    s.on("query_assets", () => [rows[0], { ...rows[1], size: 5 }, rows[2]]);
    await st().refreshActive();
    s.on("query_assets", () => [rows[2], rows[0], { ...rows[1], size: 5 }]);
    await st().refreshActive();
    const reload = deferred();
    s.on("set_favorite", () => null).on("query_assets", () => reload.promise);
    const done = st().toggleFavorite(["b"]);
    await vi.waitFor(() => expect(st().allAssets.filter((a) => a.favorite).map((a) => a.id)).toEqual(["b"]));
    expect(st().assets.filter((a) => a.favorite).map((a) => a.id)).toEqual(["b"]);
    reload.resolve([rows[2], rows[0], { ...rows[1], size: 5, favorite: true }]);
    await done;
  });

  it("a failed command changes nothing", async () => {
    const s = taggedBackend([asset("a")], [], {});
    await startWith(s);
    s.on("set_favorite", () => Promise.reject("db locked"));
    await expect(st().toggleFavorite(["a"])).rejects.toBe("db locked");
    expect(st().allAssets[0].favorite).toBe(false);
  });
});

describe("tag undo restores the state before", () => {
  it("adding a tag some assets already had: undo removes it only where it was added", async () => {
    const links: Record<string, string[]> = { A: ["X"] };
    const s = taggedBackend([asset("A"), asset("B")], [tag("X", "精选")], links);
    await startWith(s);
    await st().batchSetTag("X", ["A", "B"], true);
    expect(st().toast).toBe("已为 2 个素材添加标签「精选」");
    expect(links).toEqual({ A: ["X"], B: ["X"] });
    await st().runUndo();
    expect(links).toEqual({ A: ["X"], B: [] });
    expect(st().toast).toBe("已撤销：移除了标签「精选」");
  });

  it("removing a tag only some had: undo adds it back only to those", async () => {
    const links: Record<string, string[]> = { A: ["X"] };
    const s = taggedBackend([asset("A"), asset("B")], [tag("X", "精选")], links);
    await startWith(s);
    await st().removeTagFromAssets("X", ["A", "B"]);
    expect(st().toast).toBe("已从 2 个素材移除标签「精选」");
    await st().runUndo();
    expect(links).toEqual({ A: ["X"], B: [] });
    expect(st().toast).toBe("已撤销：恢复了标签「精选」");
  });

  it("addTagToAssets creates a missing tag and its undo removes it from all", async () => {
    const links: Record<string, string[]> = {};
    const s = taggedBackend([asset("A"), asset("B")], [], links);
    await startWith(s);
    await st().addTagToAssets("  新标签 ", ["A", "B"]);
    expect(s.named("create_tag")[0].args).toEqual({ name: "新标签", color: null });
    expect(st().undoAction?.label).toBe("撤销");
    await st().runUndo();
    expect(links).toEqual({ A: [], B: [] });
    expect(st().toast).toBe("已撤销：移除了刚添加的标签「新标签」");
  });
});

describe("toast timing", () => {
  it("hides after 4,200 ms, or 6,500 ms with an undo; a new toast replaces the undo and restarts", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    st().showToast("one", { label: "撤销", run });
    vi.advanceTimersByTime(6499);
    expect(st().toast).toBe("one");
    vi.advanceTimersByTime(1);
    expect(st().toast).toBeNull();

    st().showToast("two", { label: "撤销", run });
    vi.advanceTimersByTime(3000);
    st().showToast("three");
    expect(st().undoAction).toBeNull();
    vi.advanceTimersByTime(4199);
    expect(st().toast).toBe("three");
    vi.advanceTimersByTime(1);
    expect(st().toast).toBeNull();
    expect(run).not.toHaveBeenCalled();
  });

  it("runUndo cancels the timer, clears the toast and runs the undo once", async () => {
    vi.useFakeTimers();
    const run = vi.fn();
    st().showToast("x", { label: "撤销", run });
    await st().runUndo();
    await st().runUndo();
    expect(run).toHaveBeenCalledTimes(1);
    expect(st().toast).toBeNull();
    st().showToast("later");
    vi.advanceTimersByTime(4000);
    expect(st().toast).toBe("later");
  });
});

describe("a reload failure after a successful command", () => {
  it("scan: shows the reload error, not 扫描失败", async () => {
    const s = taggedBackend([asset("x")], [], {});
    await startWith(s);
    s.on("scan_library", () => ({ total: 3, added: 1, updated: 0, unchanged: 2, moved: 0, missing: 1, by_kind: {} }));
    s.on("list_libraries", () => [library(1)]);
    s.on("query_assets", () => Promise.reject("disk I/O error"));
    const r = await st().scanActive();
    expect(r?.total).toBe(3);
    expect(st().toast).toBe("disk I/O error");
    expect(st().scanning).toBe(false);
  });

  it("scan success message, with the optional parts", async () => {
    const s = taggedBackend([asset("x")], [], {});
    await startWith(s);
    s.on("scan_library", () => ({ total: 5, added: 1, updated: 2, unchanged: 2, moved: 1, missing: 0, by_kind: {} }));
    s.on("list_libraries", () => [library(1)]);
    await st().scanActive();
    expect(st().toast).toBe("扫描完成：共 5 个素材（新增 1，更新 2，未变 2，本地改名/移动 1）");
  });

  it("cleanup: the outcome stays ok and the toast is not 清理失败", async () => {
    const s = taggedBackend([asset("x")], [], {});
    await startWith(s);
    appStore.setState({ cleanupPlan: { items: [{ asset_id: "x", name: "x", rel_path: "x", size: 1 }] } as never });
    s.on("execute_duplicate_cleanup", () => ({ ok: true, moved: 1, freed_bytes: 1, batch_id: "b1", items: [{}] }));
    s.on("query_assets", () => Promise.reject("database is locked"));
    await st().executeCleanup();
    expect(st().cleanupResult).toMatchObject({ ok: true, batch_id: "b1" });
    expect(st().toast).toBe("database is locked");
    expect(st().cleanupBusy).toBe(false);
  });

  it("a message action returns success (null) when only its reload failed", async () => {
    const s = taggedBackend([asset("x")], [], {});
    await startWith(s);
    s.on("create_file", () => ({ rel_path: "a.md" }));
    s.on("query_assets", () => Promise.reject("boom"));
    await expect(st().createFile("", "a.md")).resolves.toBeNull();
    s.on("create_file", () => Promise.reject(""));
    await expect(st().createFile("", "b.md")).resolves.toBe("新建文件失败");
  });
});

describe("counts in toasts are list lengths", () => {
  it("moveAssetsTo and runDrop count the reply's lists", async () => {
    const s = taggedBackend([asset("a", { name: "a.png" })], [], {});
    await startWith(s);
    s.on("move_assets", () => ({
      moved: [{ id: "a" }, { id: "b" }],
      skipped: [{ id: "c", reason: "目标已存在" }],
    }));
    await st().moveAssetsTo(["a", "b", "c"], "x", "skip");
    expect(st().toast).toBe("已移动到「x」2 项，跳过 1 项");
    st().openDropState({ kind: "move", paths: [], assetIds: ["a", "b", "c"], target: "" });
    await st().runDrop("move", "skip");
    expect(st().toast).toBe("已移动到「根目录」2 项，跳过 1 项（目标已存在）");
    s.on("import_paths", () => ({ items: [{}, {}, {}], skipped: [], cancelled: false, scan: { added: 3 } }));
    st().openDropState({ kind: "import", paths: ["/o/1", "/o/2", "/o/3"], assetIds: [], target: "x" });
    await st().runDrop("copy", "both");
    expect(st().toast).toBe("已复制导入 3 项（新增索引 3）");
  });
});

describe("selection", () => {
  it("setDetailId keeps a multi-selection containing the id, else selects it alone", () => {
    appStore.setState({ selected: ["a", "b"] });
    st().setDetailId("b");
    expect(st().selected).toEqual(["a", "b"]);
    st().setDetailId("c");
    expect(st().selected).toEqual(["c"]);
    st().toggleSelect("d", true);
    st().toggleSelect("c", true);
    expect(st().selected).toEqual(["d"]);
    st().toggleSelect("e", false);
    expect(st()).toMatchObject({ selected: ["e"], detailId: "e" });
  });
});

describe("boot", () => {
  it("takes the flagged library, else the first", async () => {
    const s = taggedBackend([asset("x")], [], {});
    s.on("app_info", () => ({ db_path: "/d/db", data_dir: "/d" }));
    s.on("list_libraries", () => [library(1), library(2, { active: true })]);
    s.install();
    await st().boot();
    expect(st()).toMatchObject({ ready: true, activeLibId: 2 });
    await flush();
  });
});
