// Browser tests of the sidebar's folder tree on 3,000 folders: only the rows
// in view are drawn, and scrolling, the keyboard, collapsing, choosing and
// dragging reach every folder.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { mkdirSync, writeFileSync } from "node:fs";
import { openLibrary, pngBytes, skipReason, tempDir } from "./support/harness.mjs";

const skip = skipReason();
const opts = { skip: skip ?? false };
const pad = (n, w) => String(n).padStart(w, "0");

/** 30 folders of 99 subfolders each (3,000 in all), a file in the first subfolders. */
function threeThousandFolders() {
  const root = path.join(tempDir("corvane-e2e-tree-"), "三千个文件夹");
  for (let t = 0; t < 30; t++) {
    for (let s = 0; s < 99; s++) mkdirSync(path.join(root, `f${pad(t, 3)}`, `s${pad(s, 2)}`), { recursive: true });
    writeFileSync(path.join(root, `f${pad(t, 3)}`, "s00", `pic-${t}.png`), pngBytes(40, 30, [200, 80, 60], [60, 80, 200]));
  }
  return root;
}

const drawnRows = (page) => page.locator(".sidebar .ft-row").evaluateAll((els) => els.map((e) => e.getAttribute("data-drop-folder")));

describe("folder tree of 3,000 folders", () => {
  let session;
  let page;

  before(async () => {
    if (skip) return;
    session = await openLibrary(threeThousandFolders());
    ({ page } = session);
    await page.waitForSelector(".sidebar .ft-row");
  });

  after(async () => await session?.close());

  it("draws the rows in view only, and scrolling brings the last folder", opts, async () => {
    const rows = await drawnRows(page);
    assert.ok(rows.length >= 5 && rows.length <= 40, `rows drawn ${rows.length}`);
    assert.deepEqual(rows.slice(0, 3), ["f000", "f000/s00", "f000/s01"]);
    const elements = await page.locator(".sidebar").evaluate((el) => el.querySelectorAll("*").length);
    assert.ok(elements < 1200, `sidebar elements ${elements}`);
    await page.locator(".sidebar").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForSelector('[data-drop-folder="f029/s98"]');
    assert.ok(!(await drawnRows(page)).includes("f000"));
    await page.locator('[data-drop-folder="f029/s98"] .ft-main').click();
    await page.waitForFunction(() => document.querySelector(".tb-title")?.textContent === "s98");
    await page.locator(".sidebar").evaluate((el) => (el.scrollTop = 0));
    await page.waitForSelector('[data-drop-folder="f000"]');
  });

  it("collapsing a folder draws the next one below it and keeps the filter", opts, async () => {
    await page.locator('[data-drop-folder="f000"] .ft-caret').click();
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll(".sidebar .ft-row")].map((e) => e.getAttribute("data-drop-folder"));
      return rows[0] === "f000" && rows[1] === "f001";
    });
    assert.equal(await page.locator(".tb-title").textContent(), "s98");
    await page.locator('[data-drop-folder="f000"] .ft-caret').click();
    await page.waitForSelector('[data-drop-folder="f000/s00"]');
  });

  it("Tab walks past the rows first drawn", opts, async () => {
    await page.locator('[data-drop-folder="f000"] .ft-main').focus();
    // The four actions of f000, then five stops per subfolder (main and four actions).
    for (let i = 0; i < 4 + 5 * 39 + 1; i++) await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("title")), "f000/s39");
    assert.ok((await drawnRows(page)).includes("f000/s39"));
  });

  it("a folder dragged onto another row asks to move it there", opts, async () => {
    await page.locator(".sidebar").evaluate((el) => (el.scrollTop = 0));
    await page.locator('[data-drop-folder="f000/s02"]').dragTo(page.locator('[data-drop-folder="f000/s01"]'));
    await page.waitForSelector(".modal-panel:has-text('移动文件夹')");
    assert.match(await page.locator(".modal-panel").textContent(), /把「f000\/s02」移到「f000\/s01」下？/);
    await page.getByRole("button", { name: "取消" }).click();
    assert.deepEqual(page.errors, []);
  });
});
