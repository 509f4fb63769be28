// A scripted run of the file operations through the test bridge: import,
// move, rename, delete and restore, checking the replies and the tree on disk
// after every step.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { skipReason, startBridge, tempDir } from "./support/harness.mjs";

const skip = skipReason();

/** Every file below root as "rel/path", sorted; hidden entries included. */
function tree(root) {
  const out = [];
  const walk = (dir, rel) => {
    for (const name of readdirSync(dir).sort()) {
      const abs = path.join(dir, name);
      const r = rel ? `${rel}/${name}` : name;
      if (statSync(abs).isDirectory()) walk(abs, r);
      else out.push(r);
    }
  };
  walk(root, "");
  return out;
}

describe("file operations through the bridge", { skip: skip ?? false }, () => {
  let bridge, root, outside, lib;
  const idOf = async (relPath) => {
    const res = await bridge.invoke("query_assets", { libraryId: lib.id, query: { rules: [], match: "all" } });
    const hit = res.find((a) => a.rel_path === relPath);
    assert.ok(hit, `no asset ${relPath}`);
    return hit.id;
  };

  before(async () => {
    bridge = await startBridge();
    root = path.join(tempDir("corvane-e2e-files-"), "库");
    outside = tempDir("corvane-e2e-src-");
    mkdirSync(path.join(root, "a"), { recursive: true });
    writeFileSync(path.join(root, "a", "one.txt"), "one");
    writeFileSync(path.join(root, "keep.md"), "# keep");
    writeFileSync(path.join(outside, "new.txt"), "imported");
    writeFileSync(path.join(outside, "keep.md"), "other content");
    lib = await bridge.invoke("add_library", { path: root });
    await bridge.invoke("scan_library", { libraryId: lib.id });
  });
  after(async () => bridge && (await bridge.stop()));

  it("imports by copy, numbering a name that is taken", async () => {
    const res = await bridge.invoke("import_paths", {
      libraryId: lib.id,
      srcPaths: [path.join(outside, "new.txt"), path.join(outside, "keep.md")],
      targetRel: "",
      mode: "copy",
      conflict: "both",
    });
    assert.equal(res.ok, true);
    assert.equal(res.items.length, 2);
    assert.deepEqual(tree(root), ["a/one.txt", "keep 2.md", "keep.md", "new.txt"]);
    assert.equal(readFileSync(path.join(root, "keep.md"), "utf8"), "# keep");
    assert.ok(existsSync(path.join(outside, "new.txt")), "a copy leaves the source");
  });

  it("moves an asset into a folder and refuses to move it onto itself", async () => {
    const id = await idOf("new.txt");
    const res = await bridge.invoke("move_assets", { libraryId: lib.id, assetIds: [id], targetRel: "a" });
    assert.equal(res.ok, true);
    assert.equal(res.moved.length, 1);
    assert.deepEqual(tree(root), ["a/new.txt", "a/one.txt", "keep 2.md", "keep.md"]);
    const again = await bridge.invoke("move_assets", {
      libraryId: lib.id, assetIds: [await idOf("a/new.txt")], targetRel: "a",
    });
    assert.equal(again.moved.length, 0);
    assert.match(again.skipped[0].reason, /已在该文件夹/);
  });

  it("renames a file and a folder, refusing names that would overwrite", async () => {
    const id = await idOf("a/new.txt");
    const renamed = await bridge.invoke("rename_asset", { libraryId: lib.id, assetId: id, newName: "renamed.txt" });
    assert.equal(renamed.rel_path, "a/renamed.txt");
    await assert.rejects(
      bridge.invoke("rename_asset", { libraryId: lib.id, assetId: await idOf("a/renamed.txt"), newName: "one.txt" }),
      /已存在同名文件/,
    );
    const folder = await bridge.invoke("rename_folder", { libraryId: lib.id, relPath: "a", newName: "b" });
    assert.equal(folder.rel_path, "b");
    assert.deepEqual(tree(root), ["b/one.txt", "b/renamed.txt", "keep 2.md", "keep.md"]);
    await assert.rejects(bridge.invoke("rename_folder", { libraryId: lib.id, relPath: "../x", newName: "y" }));
    await assert.rejects(bridge.invoke("move_folder", { libraryId: lib.id, relPath: "b", newParent: "b" }),
      /不能把文件夹移动到它自己/);
  });

  it("deletes a folder into the trash and restores it with its files", async () => {
    const del = await bridge.invoke("delete_folder", { libraryId: lib.id, relPath: "b" });
    assert.equal(del.ok, true);
    assert.equal(del.restorable, true);
    assert.deepEqual(tree(root), ["keep 2.md", "keep.md"]);
    assert.ok(existsSync(del.trash_path));
    const res = await bridge.invoke("restore_folder", { libraryId: lib.id, trashPath: del.trash_path });
    assert.equal(res.ok, true);
    assert.deepEqual(tree(root), ["b/one.txt", "b/renamed.txt", "keep 2.md", "keep.md"]);
    assert.equal(readFileSync(path.join(root, "b", "one.txt"), "utf8"), "one");
    const assets = await bridge.invoke("query_assets", { libraryId: lib.id, query: { rules: [], match: "all" } });
    const present = assets.filter((a) => !a.missing).map((a) => a.rel_path).sort();
    assert.deepEqual(present, ["b/one.txt", "b/renamed.txt", "keep 2.md", "keep.md"]);
  });
});
