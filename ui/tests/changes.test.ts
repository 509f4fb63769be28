// After a change whose rows the page knows, the store reads only those rows
// (and the small lists the change touched), and ends where a full reload of
// the library would have left it.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, initialAppData } from "../src/core/appStore";
import { assetIdOf } from "../src/core/assetPatch";
import { matchesFilter, sortAssets, warmSortedViews } from "../src/core/filtering";
import { listCounts } from "../src/core/listCounts";
import type { Asset, SmartFolder, Sort, Tag } from "../src/core/types";
import { tagBefore } from "../src/core/store/tags";
import { FakeShell, deferred } from "./fakeShell";
import { asset, library } from "./fixtures";

const LIB = 1;
const SORTS: Sort[] = [
  { field: "name", dir: "desc" },
  { field: "size", dir: "asc" },
  { field: "kind", dir: "asc" },
  { field: "mtime", dir: "desc" },
];
const st = () => appStore.getState();

interface Row extends Omit<Asset, "tags"> {
  rowid: number;
}

/** A small backend over rows, tags, links and canvas keys, answering like the real one. */
function modelBackend(paths: [string, number][]) {
  let rowid = 0;
  const rows: Row[] = paths.map(([rel, mtime]) => {
    const { tags: _t, ...a } = asset(assetIdOf(LIB, rel), {
      rel_path: rel,
      name: rel.split("/").pop()!,
      mtime,
    });
    return { ...a, rowid: ++rowid };
  });
  const tags: Tag[] = [];
  const links = new Set<string>(); // assetId|tagId
  const canvas = new Map<string, { node_key: string; x: number; y: number; collapsed: boolean }>();
  const smart: SmartFolder[] = [];
  const nocase = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());
  const tagsOf = (id: string) =>
    tags
      .filter((t) => links.has(id + "|" + t.id))
      .map((t) => ({ ...t, count: 0 }))
      .sort((a, b) => (nocase(a.name) < nocase(b.name) ? -1 : 1));
  const record = ({ rowid: _r, ...r }: Row): Asset => ({ ...r, tags: tagsOf(r.id) });
  const listed = () =>
    rows
      .filter((r) => !r.missing)
      .sort((a, b) => b.mtime - a.mtime || a.rowid - b.rowid)
      .map(record);
  const movePath = (r: Row, to: string) => {
    const id = assetIdOf(LIB, to);
    const occupant = rows.findIndex((o) => o.rel_path === to);
    if (occupant >= 0) {
      canvas.delete("asset:" + rows[occupant].id);
      for (const k of [...links]) if (k.startsWith(rows[occupant].id + "|")) links.delete(k);
      rows.splice(occupant, 1);
    }
    for (const k of [...links]) {
      if (!k.startsWith(r.id + "|")) continue;
      links.delete(k);
      links.add(id + "|" + k.split("|")[1]);
    }
    const key = canvas.get("asset:" + r.id);
    if (key) {
      canvas.delete("asset:" + r.id);
      canvas.set("asset:" + id, { ...key, node_key: "asset:" + id });
    }
    const from = r.rel_path;
    Object.assign(r, { id, rel_path: to, name: to.split("/").pop()! });
    return from;
  };

  const s = new FakeShell();
  s.on("query_assets", () => listed())
    .on("get_assets_by_ids", ({ ids }) =>
      [...new Set(ids as string[])].flatMap((id) => rows.filter((r) => r.id === id).map(record)),
    )
    .on("list_tags", () =>
      tags.map((t) => ({ ...t, count: listed().filter((a) => a.tags.some((x) => x.id === t.id)).length })),
    )
    .on("list_smart_folders", () => smart.map((f) => ({ ...f })))
    .on("get_canvas_state", () => [...canvas.values()].map((c) => ({ ...c })))
    .on("list_folders", () => [{ rel_path: "d", name: "d", depth: 0, has_children: false }])
    .on("set_favorite", ({ assetIds, favorite }) => {
      for (const r of rows) if ((assetIds as string[]).includes(r.id)) r.favorite = favorite as boolean;
      return null;
    })
    .on("create_tag", ({ name, color }) => {
      const t: Tag = { id: "tag" + (tags.length + 1), name, color: color ?? null, count: 0 };
      tags.push(t);
      return t;
    })
    .on("rename_tag", ({ tagId, name }) => {
      const t = tags.find((x) => x.id === tagId)!;
      t.name = name;
      return t;
    })
    .on("delete_tag", ({ tagId }) => {
      tags.splice(
        tags.findIndex((x) => x.id === tagId),
        1,
      );
      for (const k of [...links]) if (k.endsWith("|" + tagId)) links.delete(k);
      return null;
    })
    .on("set_asset_tags", ({ assetIds, tagId, add }) => {
      for (const id of assetIds as string[]) add ? links.add(id + "|" + tagId) : links.delete(id + "|" + tagId);
      return null;
    })
    .on("rename_asset", ({ assetId, newName }) => {
      const r = rows.find((x) => x.id === assetId)!;
      const dir = r.rel_path.includes("/") ? r.rel_path.slice(0, r.rel_path.lastIndexOf("/") + 1) : "";
      const from = movePath(r, dir + newName);
      return { from, name: newName, ok: true, rel_path: r.rel_path };
    })
    .on("move_assets", ({ assetIds, targetRel, conflict }) => {
      const moved = [];
      for (const id of assetIds as string[]) {
        const r = rows.find((x) => x.id === id)!;
        let to = (targetRel ? targetRel + "/" : "") + r.name;
        if (conflict !== "replace" && rows.some((o) => o.rel_path === to)) to = to.replace(/(\.\w+)$/, " 2$1");
        const name = r.name;
        const from = movePath(r, to);
        moved.push({ action: "moved", from, id, name, rel_path: to });
      }
      return { moved, ok: true, skipped: [], target: targetRel };
    })
    .on("save_smart_folder", ({ name, rulesJson }) => {
      const f: SmartFolder = {
        id: "sf" + (smart.length + 1),
        name,
        icon: null,
        rules_json: rulesJson,
        enabled: true,
        created_at: 1,
        updated_at: 1,
      };
      smart.push(f);
      return f;
    })
    .on("set_smart_folder_enabled", ({ id, enabled }) => {
      const f = smart.find((x) => x.id === id)!;
      f.enabled = enabled;
      return f;
    });
  return { s, rows, canvas, idOf: (rel: string) => assetIdOf(LIB, rel) };
}

/** What the views read of the store's lists. */
const snapshot = () => {
  const { allAssets, assets, tags, smartFolders, folders, canvasStates } = st();
  return { allAssets, assets, tags, smartFolders, folders, canvasStates };
};

let m: ReturnType<typeof modelBackend>;

beforeEach(async () => {
  // Two assets share a modification time, so their order is the backend's row order.
  m = modelBackend([
    ["a.png", 50],
    ["d/b.jpg", 40],
    ["d/c.jpg", 40],
    ["Zed.png", 30],
    ["d/e.png", 20],
  ]);
  m.s.install();
  m.canvas.set("asset:" + m.idOf("d/b.jpg"), { node_key: "asset:" + m.idOf("d/b.jpg"), x: 1, y: 2, collapsed: false });
  appStore.setState({ ...initialAppData(), activeLibId: LIB, libraries: [library(LIB, { active: true })] });
  await st().refreshActive();
  await st().addTagToAssets("Blue", [m.idOf("a.png"), m.idOf("d/c.jpg")]);
  await st().setSort({ field: "name", dir: "asc" });
  // Every order kept, so that a change has them to carry over.
  await warmSortedViews(st().allAssets, () => true);
  st().showToast(null);
});

describe("a change reads only what it touched", () => {
  const tagId = () => st().tags.find((t) => t.name === "Blue")!.id;
  it.each<[string, () => Promise<unknown>]>([
    ["favourite", () => st().toggleFavorite([m.idOf("d/b.jpg"), m.idOf("Zed.png")])],
    ["tag attach (new tag)", () => st().addTagToAssets("apple", [m.idOf("d/b.jpg"), m.idOf("a.png")])],
    ["tag attach (known tag)", () => st().addTagToAssets("Blue", [m.idOf("d/e.png")])],
    ["tag detach", () => st().removeTagFromAssets(tagId(), [m.idOf("a.png")])],
    ["batch tag and its undo", async () => {
      await st().batchSetTag(tagId(), [m.idOf("d/b.jpg"), m.idOf("d/c.jpg")], true);
      await st().runUndo();
    }],
    ["batch panel's new tag and its undo", async () => {
      await st().batchAddNewTag("apple", [m.idOf("d/b.jpg"), m.idOf("Zed.png")]);
      await st().runUndo();
    }],
    ["tag detach under that tag's filter", async () => {
      await st().setFilter({ type: "tag", tagName: "Blue" });
      await st().batchSetTag(tagId(), [m.idOf("a.png")], false);
    }],
    ["tag attach under that tag's filter, by size descending", async () => {
      await st().setFilter({ type: "tag", tagName: "Blue" });
      await st().setSort({ field: "size", dir: "desc" });
      await st().addTagToAssets("Blue", [m.idOf("d/e.png"), m.idOf("d/b.jpg")]);
    }],
    ["favourite and its clearing under the favourite filter", async () => {
      await st().setFilter({ type: "favorite" });
      await st().toggleFavorite([m.idOf("d/b.jpg"), m.idOf("Zed.png")], true);
      await st().toggleFavorite([m.idOf("Zed.png")], false);
    }],
    ["tag rename", () => st().renameTag(tagId(), "azure")],
    ["tag delete", () => st().deleteTag(tagId())],
    ["tag create", () => st().createTag("empty")],
    ["new name", () => st().renameAssetById(m.idOf("d/b.jpg"), "B.jpg")],
    ["move", () => st().moveAssetsTo([m.idOf("d/b.jpg"), m.idOf("a.png")], "", "both")],
    ["move over a name (kept both)", () => st().moveAssetsTo([m.idOf("d/e.png")], "", "both")],
    ["move replacing an occupant", async () => {
      await st().renameAssetById(m.idOf("d/e.png"), "a.png");
      await st().moveAssetsTo([m.idOf("d/a.png")], "", "replace");
    }],
    ["smart folder saved and disabled", async () => {
      const f = await st().saveSmartFolder(null, "imgs", JSON.stringify({ rules: [] }), null);
      await st().toggleSmartFolder(f!.id, false);
    }],
  ])("%s", async (_label, change) => {
    m.s.calls = [];
    await change();
    expect(m.s.named("query_assets")).toEqual([]);
    // The sidebar's counts carried over are those of a whole count.
    expect(listCounts(st().allAssets)).toEqual(listCounts(st().allAssets.slice()));
    const after = snapshot();
    await st().refreshActive();
    expect(after).toEqual(snapshot());
    // The orders the change carried over are those of a whole sort.
    for (const sort of SORTS) {
      await st().setSort(sort);
      const kept = st().allAssets.filter((a) => matchesFilter(a, st().filter));
      expect(st().assets.map((a) => a.id)).toEqual(sortAssets(kept, sort).map((a) => a.id));
    }
  });

  it("reloads the whole list where the backend cannot answer rows by id", async () => {
    m.s.on("get_assets_by_ids", () => Promise.reject("未知命令"));
    m.s.calls = [];
    await st().toggleFavorite([m.idOf("a.png")]);
    expect(m.s.named("query_assets")).toHaveLength(1);
    expect(st().allAssets.find((a) => a.id === m.idOf("a.png"))!.favorite).toBe(true);
  });

  it.each<[string, (ids: string[]) => Promise<unknown>, string, string[]]>([
    ["a new tag", (ids) => st().addTagToAssets("apple", ids), "apple", ["apple", "Blue"]],
    ["the batch panel's new tag", (ids) => st().batchAddNewTag("apple", ids), "apple", ["apple", "Blue"]],
    ["a new tag after the one carried", (ids) => st().batchAddNewTag("Cyan", ids), "Cyan", ["Blue", "Cyan"]],
    ["a known tag", (ids) => st().batchSetTag(st().tags.find((t) => t.name === "Blue")!.id, ids, true), "Blue", ["Blue"]],
  ])("shows %s on the assets before any command answers", async (_label, attach, name, beside) => {
    const held = deferred<void>();
    for (const command of ["create_tag", "set_asset_tags", "list_tags", "get_assets_by_ids", "query_assets"]) {
      const answer = m.s.handlers[command];
      m.s.on(command, async (args) => {
        await held.promise;
        return answer(args);
      });
    }
    const chips = (rel: string) => st().assets.find((a) => a.id === m.idOf(rel))!.tags.map((t) => t.name);
    const done = attach([m.idOf("d/e.png"), m.idOf("a.png")]);
    await vi.waitFor(() => expect(chips("d/e.png")).toEqual([name]));
    // Beside a tag the asset carries, in the backend's order of tags.
    expect(chips("a.png")).toEqual(beside);
    held.resolve();
    await done;
    const shown = snapshot();
    await st().refreshActive();
    expect(shown).toEqual(snapshot());
  });

  it("the batch panel's new tag reads no tag list before it is added", async () => {
    m.s.calls = [];
    await st().batchAddNewTag("apple", [m.idOf("d/e.png"), m.idOf("a.png")]);
    expect(m.s.calls.map((c) => c.name).slice(0, 2)).toEqual(["create_tag", "set_asset_tags"]);
    expect(st().toast).toBe("已为 2 个素材添加标签「apple」");
  });
});

describe("a failed command puts the shown records back", () => {
  const blue = () => st().tags.find((t) => t.name === "Blue")!;
  const fail = (name: string) => m.s.on(name, () => Promise.reject("磁盘已满"));
  it.each<[string, string, () => Promise<unknown>, string | null]>([
    ["new tag, the add failing (the tag stays)", "set_asset_tags", () => st().batchAddNewTag("apple", [m.idOf("d/e.png"), m.idOf("a.png")]), "磁盘已满"],
    ["new tag, its creation failing", "create_tag", () => st().batchAddNewTag("apple", [m.idOf("d/e.png")]), null],
    ["known tag added", "set_asset_tags", () => st().batchSetTag(blue().id, [m.idOf("d/e.png")], true), "磁盘已满"],
    ["known tag removed", "set_asset_tags", () => st().batchSetTag(blue().id, [m.idOf("a.png")], false), "磁盘已满"],
    ["tag from the detail panel", "set_asset_tags", () => st().addTagToAssets("pear", [m.idOf("d/b.jpg")]), "磁盘已满"],
    ["favourite", "set_favorite", () => st().toggleFavorite([m.idOf("a.png"), m.idOf("d/e.png")]), "磁盘已满"],
  ])("%s", async (_label, command, change, rejected) => {
    const before = st().allAssets;
    fail(command);
    const outcome = await change().then(
      (v) => ({ value: v }),
      (e) => ({ error: e }),
    );
    expect(outcome).toEqual(rejected === null ? { value: false } : { error: rejected });
    if (rejected === null) expect(st().toast).toBe("磁盘已满");
    // The very records of before, and the state a full reload gives.
    expect(st().allAssets.every((a, i) => a === before[i])).toBe(true);
    const after = snapshot();
    await st().refreshActive();
    expect(after).toEqual(snapshot());
  });
});

describe("the backend's order of an asset's tags", () => {
  it.each<[string, string, string]>([
    ["ASCII letters without regard to case", "apple", "Blue"],
    ["a prefix first", "Blue", "blueberry"],
    ["other letters by their code, after ASCII", "zebra", "Éclair"],
    ["code point order, as the UTF-8 bytes compare", "！", "😀"],
  ])("%s: %s before %s", (_label, first, second) => {
    const tag = (name: string) => ({ id: "t-" + name, name });
    expect(tagBefore(tag(first), tag(second))).toBe(true);
    expect(tagBefore(tag(second), tag(first))).toBe(false);
  });

  it("equal names by id", () => {
    expect(tagBefore({ id: "a1", name: "blue" }, { id: "b1", name: "BLUE" })).toBe(true);
    expect(tagBefore({ id: "b1", name: "blue" }, { id: "a1", name: "BLUE" })).toBe(false);
  });
});
