// Browser tests of the command-line automation through the test bridge: the
// interface self-test runs to its report on a generated library, and scripted
// states set up their screens.
import { after, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { ARTIFACTS, addAndScan, closeBrowser, makeLibrary, openPage, skipReason, startBridge } from "./support/harness.mjs";

const skip = skipReason();
const opts = { skip: skip ?? false };

/** The generated library plus one group of three identical files. */
function libraryWithDuplicates() {
  const lib = makeLibrary();
  const src = path.join(lib.root, lib.files[0]);
  for (const rel of ["项目/副本-a.png", "notes/副本-b.png"]) copyFileSync(src, path.join(lib.root, rel));
  return lib;
}

const CASE_IDS = [
  "search-highlight", "search-empty-prompt", "color-filter", "batch-tag-add", "batch-tag-undo", "smart-folder-modal",
  "video-duration-badge", "duplicates-modal", "duplicates-trash-confirm", "cleanup-plan-preview", "cleanup-execute",
  "cleanup-restore-verify", "perf-diagnostics-modal", "diagnostics-export-ui", "folder-create-sidebar",
  "folder-create-duplicate", "zilo-create-node", "zilo-rename-folder", "zilo-move-folder", "canvas-refresh-sync",
  "canvas-title-rename", "canvas-dup-reject", "gif-grid-anim", "video-mov-hevc", "video-mp4-hevc", "video-mov-h264",
  "video-fallback-info", "code-preview", "audio-info-cover", "archive-list", "legacy-office-info", "heic-big-preview",
  "font-sample", "drop-import-modal", "create-file-ui", "asset-rename-ui", "asset-move-ui", "folder-delete-trash",
];

// These need media samples the generated library does not hold.
const NEED_SAMPLES = new Set([
  "search-highlight", "video-duration-badge", "gif-grid-anim", "video-mov-hevc", "video-mp4-hevc", "video-mov-h264",
  "video-fallback-info", "code-preview", "audio-info-cover", "archive-list", "legacy-office-info", "heic-big-preview",
  "font-sample",
]);

async function waitFor(cond, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = await cond();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 250));
  }
  return cond();
}

describe("interface self-test", () => {
  let bridge;
  let page;
  after(async () => {
    await page?.closeAll();
    await closeBrowser();
    await bridge?.stop();
  });

  it("runs every case on a prepared library and reports through ui_selftest_report", { ...opts, timeout: 240000 }, async () => {
    bridge = await startBridge({ args: ["--ui-selftest"] });
    const lib = libraryWithDuplicates();
    await addAndScan(bridge, lib.root);
    page = await openPage(bridge);
    const jsonl = path.join(bridge.dataDir, "diagnostics", "ui-selftest.jsonl");
    const line = await waitFor(() => existsSync(jsonl) && readFileSync(jsonl, "utf8").trim(), 200000);
    assert.ok(line, "no self-test result was reported");
    const result = JSON.parse(line.split("\n").pop());
    const ids = result.cases.map((c) => c.id);
    assert.deepEqual(ids, CASE_IDS);
    assert.equal(result.total, CASE_IDS.length);
    assert.equal(result.passed + result.failed, result.total);
    const failedUnexpectedly = result.cases.filter((c) => !c.ok && !NEED_SAMPLES.has(c.id));
    assert.deepEqual(failedUnexpectedly, []);
    if (process.env.CORVANE_E2E_VERBOSE) console.log(JSON.stringify(result, null, 1));
    const byId = Object.fromEntries(result.cases.map((c) => [c.id, c]));
    assert.equal(byId["gif-grid-anim"].detail, "缺少 gif 样本");
    assert.equal(byId["code-preview"].detail, "样本素材不存在：demo.py");
    // The library was scanned once before the page loaded: the report holds that scan.
    assert.match(byId["perf-diagnostics-modal"].detail, /· 扫描记录 [1-9]\d* 条 ·/);
    assert.match(byId["cleanup-restore-verify"].detail, /^已恢复 (\d+) 个 · SHA-256 校验 \1\/\1 通过 · 重复组回到 [1-9]\d*$/);
    assert.match(byId["folder-delete-trash"].detail, /^删除文件夹「UI待删文件夹-.{4}」（1 个素材）→ 回收站，列表\/索引同步清除=true$/);
  });
});

describe("scripted states", () => {
  const states = [
    ["new-folder-dup", async (page) => (await page.locator('[data-testid="folder-ops-error"]').textContent()).includes("已存在")],
    ["canvas-help", async (page) => (await page.locator('[data-testid="canvas-help"]').count()) === 1],
    ["drop-modal", async (page) => (await page.locator('[data-testid="drop-conflict-both"]').count()) === 1],
    ["canvas-rename", async (page) => (await page.locator('[data-testid="folder-ops-input"]').inputValue()).endsWith("-已改名")],
  ];
  after(closeBrowser);

  for (const [name, check] of states) {
    it(`--ui-shot=${name}`, { ...opts, timeout: 60000 }, async () => {
      const bridge = await startBridge({ args: [`--ui-shot=${name}`] });
      try {
        const lib = makeLibrary();
        await addAndScan(bridge, lib.root);
        const page = await openPage(bridge);
        const ok = await waitFor(() => check(page).catch(() => false), 15000);
        mkdirSync(ARTIFACTS, { recursive: true });
        await page.screenshot({ path: path.join(ARTIFACTS, `ui-shot-${name}.png`) });
        assert.ok(ok, `state ${name} did not show`);
        assert.deepEqual(page.errors, []);
        await page.closeAll();
      } finally {
        await bridge.stop();
      }
    });
  }
});
