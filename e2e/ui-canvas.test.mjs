// Browser tests of the canvas, the folder dialog, window drops and the
// duplicate cleanup through the test bridge, on generated libraries.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ARTIFACTS, addAndScan, closeBrowser, makeLibrary, openPage, skipReason, startBridge, tempDir } from "./support/harness.mjs";

const skip = skipReason();
const opts = { skip: skip ?? false };

async function shot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`) });
}

/** Injects a window file drop at a page position (device pixel ratio 1). */
async function injectDrop(bridge, paths, { x, y }) {
  const res = await fetch(`${bridge.base}/test/drop`, {
    method: "POST",
    headers: { "X-Corvane-Token": bridge.token, "Content-Type": "application/json" },
    body: JSON.stringify({ paths, position: { x, y } }),
  });
  assert.equal(res.status, 200, await res.text());
}

async function centre(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

const node = (page, key) => page.locator(`.react-flow__node[data-id="${key}"]`);

describe("canvas and folder operations", () => {
  let bridge;
  let lib;
  let page;

  before(async () => {
    if (skip) return;
    bridge = await startBridge();
    lib = makeLibrary();
    await addAndScan(bridge, lib.root);
    page = await openPage(bridge);
    await page.getByRole("tab", { name: "文件画布" }).click();
    await page.waitForSelector(".zilo-node.kind-root", { timeout: 15000 });
    await page.waitForTimeout(1200); // the two initial fits
  });

  after(async () => {
    await page?.closeAll();
    await closeBrowser();
    await bridge?.stop();
  });

  it("lays the library out as root, folders, kind groups and files", opts, async () => {
    assert.equal(await page.getByTestId("canvas-title").textContent(), "文件画布 · 素材样例");
    assert.equal(await page.locator(".cs-count").textContent(), `${lib.total} 素材 · 3 文件夹`);
    // nine images in 旅行 are grouped; notes holds two files, shown directly
    assert.equal(await node(page, "grp:旅行|image").count(), 1);
    assert.equal(await node(page, "dir:notes").locator(".zn-count").textContent(), "2");
    assert.equal(await page.locator('.zilo-node.kind-folder[data-drop-folder="notes"]').count(), 1);
    assert.equal(await page.locator('.zilo-node.kind-root[data-drop-folder]').count(), 0);
    assert.equal(await page.getByTestId("canvas-help").count(), 0);
    await page.getByTestId("canvas-help-toggle").click();
    assert.match(await page.getByTestId("canvas-help").textContent(), /双击折叠/);
    await shot(page, "canvas-home");
  });

  it("double-click collapses a folder and the backend keeps it", opts, async () => {
    await node(page, "dir:旅行").dblclick();
    await page.waitForSelector('.react-flow__node[data-id="dir:旅行"] .zilo-node.collapsed');
    assert.equal(await node(page, "grp:旅行|image").count(), 0);
    assert.equal(await node(page, "dir:旅行").locator(".zn-count").textContent(), "9");
    const libs = await bridge.invoke("list_libraries");
    const rows = await bridge.invoke("get_canvas_state", { libraryId: libs[0].id });
    assert.ok(rows.some((r) => r.node_key === "dir:旅行" && r.collapsed));
    assert.equal(await page.getByRole("button", { name: "展开全部 (1)" }).count(), 1);
    await page.getByRole("button", { name: "展开全部 (1)" }).click();
    await page.waitForSelector('.react-flow__node[data-id="grp:旅行|image"]');
    assert.equal(await page.getByRole("button", { name: "展开全部", exact: true }).count(), 1);
  });

  it("creates a folder from a node's plus button, with the page's name check first", opts, async () => {
    await page.getByTestId("zilo-new-notes").click();
    const input = page.getByTestId("folder-ops-input");
    await input.fill("a:b");
    await page.getByTestId("folder-ops-submit").click();
    assert.equal(await page.getByTestId("folder-ops-error").textContent(), "文件夹名不能包含字符 :");
    await input.fill("会议");
    await input.press("Enter");
    await page.waitForSelector('[data-testid="folder-ops-modal"]', { state: "detached" });
    await page.waitForSelector('[data-testid="zilo-rename-notes/会议"]', { timeout: 5000 });
    assert.ok(existsSync(path.join(lib.root, "notes", "会议")));
  });

  it("dragging a folder node onto another folder moves it on disk after confirmation", opts, async () => {
    await page.getByRole("button", { name: "自动布局" }).click();
    await page.waitForTimeout(600);
    const from = await centre(node(page, "dir:notes"));
    const to = await centre(node(page, "dir:项目"));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 8 });
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await page.mouse.up();
    const box = page.locator(".confirm-box");
    await box.waitFor({ timeout: 5000 });
    assert.match(await box.textContent(), /把「notes」移动到「项目」下？/);
    assert.match(await box.textContent(), /notes → 项目\/notes/);
    await shot(page, "canvas-move-confirm");
    await box.getByRole("button", { name: "移动" }).click();
    await page.waitForSelector('[data-testid="zilo-move-项目/notes"]', { timeout: 8000 });
    assert.ok(existsSync(path.join(lib.root, "项目", "notes", "todo.txt")));
    assert.ok(!existsSync(path.join(lib.root, "notes")));
  });

  it("a drop from outside onto a canvas folder node opens the import dialog with its conflicts", opts, async () => {
    const outside = tempDir("corvane-e2e-drop-");
    const files = ["todo.txt", "新文件.txt"].map((n) => path.join(outside, n));
    for (const f of files) writeFileSync(f, "dropped\n");
    const at = await centre(node(page, "dir:项目/notes"));
    await injectDrop(bridge, files, at);
    const modal = page.getByTestId("drop-modal");
    await modal.waitFor({ timeout: 5000 });
    assert.equal(await modal.getAttribute("data-kind"), "import");
    assert.match(await modal.textContent(), /拖入素材库 · 2 项/);
    assert.match(await modal.textContent(), /目标已有同名 1 项：todo\.txt/);
    await shot(page, "canvas-drop-import");
    await page.getByTestId("drop-submit").click();
    await modal.waitFor({ state: "detached", timeout: 8000 });
    const copy = readFileSync(path.join(lib.root, "项目", "notes", "新文件.txt"), "utf8");
    assert.equal(copy, "dropped\n");
    assert.equal(readFileSync(path.join(lib.root, "项目", "notes", "todo.txt"), "utf8"), "todo\n");
    await page.locator(".toast", { hasText: /^已复制导入 2 项/ }).waitFor({ timeout: 5000 });
  });

  it("a drop of an indexed library file becomes a move; a library folder gives the toast", opts, async () => {
    const libs = await bridge.invoke("list_libraries");
    const root = libs[0].path.replace(/\/+$/, "");
    const target = await centre(node(page, "dir:旅行"));
    await injectDrop(bridge, [`${root}/说明.txt`], target);
    const modal = page.getByTestId("drop-modal");
    await modal.waitFor({ timeout: 5000 });
    assert.equal(await modal.getAttribute("data-kind"), "move");
    assert.match(await modal.textContent(), /移动到文件夹 · 1 项/);
    await page.getByRole("button", { name: "取消" }).click();
    await modal.waitFor({ state: "detached" });
    await injectDrop(bridge, [`${root}/旅行`], target);
    await page.locator(".toast", { hasText: "没有可移动的素材：请拖素材卡片到目标文件夹" }).waitFor({ timeout: 5000 });
    assert.equal(await modal.count(), 0);
  });
});

describe("duplicate cleanup dialogs", () => {
  let bridge;
  let page;
  let lib;

  before(async () => {
    if (skip) return;
    bridge = await startBridge();
    lib = makeLibrary("重复样例");
    const big = Buffer.alloc(1048576, 7);
    for (const rel of ["a/1.bin", "b/2.bin", "c/3.bin"]) {
      mkdirSync(path.join(lib.root, path.dirname(rel)), { recursive: true });
      writeFileSync(path.join(lib.root, rel), big);
    }
    copyFileSync(path.join(lib.root, "说明.txt"), path.join(lib.root, "a", "说明副本.txt"));
    await addAndScan(bridge, lib.root);
    page = await openPage(bridge);
  });

  after(async () => {
    await page?.closeAll();
    await closeBrowser();
    await bridge?.stop();
  });

  it("plans, moves a batch into the safe trash and restores it with verification", opts, async () => {
    await page.getByRole("button", { name: "重复文件" }).click();
    const dup = page.locator(".dup-modal");
    await dup.getByText("3 个文件内容完全相同").waitFor({ timeout: 10000 });
    assert.match(await dup.textContent(), /每个 1\.0 MB · SHA-256 [0-9a-f]{10}…可释放 2\.0 MB/);
    await shot(page, "dup-report");
    await dup.getByRole("button", { name: "生成删前清单（整组安全清理）" }).click();
    const plan = page.locator(".cleanup-modal.plan");
    await plan.waitFor({ timeout: 10000 });
    assert.match(await plan.textContent(), /空间与安全检查通过/);
    await shot(page, "cleanup-plan");
    await plan.getByRole("button", { name: /^移入安全回收站（\d+ 个）$/ }).click();
    const result = page.locator(".cleanup-modal.result");
    await result.waitFor({ timeout: 10000 });
    assert.ok(!existsSync(path.join(lib.root, "b", "2.bin")) || !existsSync(path.join(lib.root, "c", "3.bin")));
    await shot(page, "cleanup-result");
    await result.getByRole("button", { name: "恢复本批（校验 SHA-256）" }).click();
    await page.getByRole("heading", { name: "已恢复本批 · SHA-256 校验通过" }).waitFor({ timeout: 10000 });
    assert.equal(await result.getByRole("button", { name: "恢复本批（校验 SHA-256）" }).count(), 0);
    for (const rel of ["a/1.bin", "b/2.bin", "c/3.bin"]) assert.equal(readFileSync(path.join(lib.root, rel)).length, 1048576);
    await shot(page, "cleanup-restored");
    await result.getByRole("button", { name: "完成" }).click();
    await dup.locator(".db-row", { hasText: "已恢复" }).waitFor({ timeout: 5000 });
  });
});
