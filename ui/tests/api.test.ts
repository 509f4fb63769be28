import { beforeEach, describe, expect, it } from "vitest";
import { api } from "../src/core/api";
import { FakeShell } from "./fakeShell";

// The backend's command names, by subsystem.
const COMMANDS = [
  "scan_library", "query_assets", "search_assets", "ensure_video_durations", "get_asset", "list_tags",
  "find_duplicates", "ensure_asset_colors",
  "app_info", "cli_args", "boot_report", "ui_selftest_report", "ui_trace",
  "list_libraries", "add_library", "set_active_library", "create_tag", "rename_tag", "delete_tag", "set_asset_tags",
  "set_favorite", "list_smart_folders", "save_smart_folder", "set_smart_folder_enabled", "delete_smart_folder",
  "get_canvas_state", "save_canvas_positions", "set_canvas_collapsed", "clear_canvas_positions", "open_asset",
  "reveal_asset", "trash_assets", "list_folders", "create_folder", "rename_folder", "move_folder", "delete_folder",
  "restore_folder", "create_file", "rename_asset", "move_assets", "import_paths",
  "ensure_thumbnail", "ensure_preview_image", "ensure_cover", "get_asset_file", "get_doc_text", "asset_info",
  "plan_duplicate_cleanup", "execute_duplicate_cleanup", "list_cleanup_batches", "restore_cleanup_batch",
  "update_check", "update_last_check", "update_download", "update_cancel", "update_downloaded", "update_install",
  "export_diagnostics", "perf_report", "log_client_error", "portable_info",
];

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
});

describe("api", () => {
  it("has one method per backend command, each sending a different command", async () => {
    expect(COMMANDS).toHaveLength(62);
    const methods = Object.entries(api);
    expect(methods).toHaveLength(62);
    for (const [, fn] of methods) await (fn as (...a: unknown[]) => Promise<unknown>)(1, "x", "y", "z", "w");
    const sent = shell.calls.map((c) => c.name);
    expect(new Set(sent).size).toBe(62);
    expect([...sent].sort()).toEqual([...COMMANDS].sort());
  });

  it.each([
    ["getDocText default maxChars", () => api.getDocText("a"), "get_doc_text", { assetId: "a", maxChars: 8000 }],
    ["updateCheck forces by default", () => api.updateCheck(), "update_check", { force: true }],
    ["createTag without colour", () => api.createTag("n"), "create_tag", { name: "n", color: null }],
    ["planCleanup for all groups", () => api.planCleanup(3, "keep_oldest"), "plan_duplicate_cleanup",
      { libraryId: 3, policy: "keep_oldest", groupHashes: null }],
    ["saveSmartFolder new", () => api.saveSmartFolder(null, "n", "{}"), "save_smart_folder",
      { id: null, name: "n", rulesJson: "{}", enabled: null }],
    ["searchAssets camelCase", () => api.searchAssets(1, "q", ["image"], ["t"], { field: "name", dir: "asc" }),
      "search_assets", { libraryId: 1, query: "q", kinds: ["image"], tagIds: ["t"], sort: { field: "name", dir: "asc" } }],
    ["importPaths positional", () => api.importPaths(2, ["/a"], "x", "copy", "both"), "import_paths",
      { libraryId: 2, srcPaths: ["/a"], targetRel: "x", mode: "copy", conflict: "both" }],
  ])("%s", async (_label, run, name, args) => {
    await run();
    expect(shell.calls).toEqual([{ name, args }]);
  });

  it("rejects with the command's own error text", async () => {
    shell.on("delete_tag", () => Promise.reject("标签不存在"));
    await expect(api.deleteTag("t")).rejects.toBe("标签不存在");
  });
});
