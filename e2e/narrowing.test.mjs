// Browser tests of lists that shrink under the views: a search or a sidebar
// filter leaving fewer assets than rows drawn, in the grid and in the list,
// and clicking a result while the search box still has focus and text.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { mkdirSync, writeFileSync } from "node:fs";
import { openLibrary, pdfBytes, pngBytes, skipReason, tempDir } from "./support/harness.mjs";

const skip = skipReason();
const opts = { skip: skip ?? false };

/** 20 files: 18 pictures, one uniquely named picture and one PDF. */
function twentyFiles() {
  const root = path.join(tempDir("corvane-e2e-narrow-"), "二十个文件");
  mkdirSync(path.join(root, "图"), { recursive: true });
  for (let i = 0; i < 18; i++) writeFileSync(path.join(root, "图", `pic-${i}.png`), pngBytes(80, 60, [40 + i * 10, 90, 160], [230, 200, 60]));
  writeFileSync(path.join(root, "独一无二.png"), pngBytes(80, 60, [200, 40, 40], [40, 40, 200]));
  writeFileSync(path.join(root, "说明书.pdf"), pdfBytes("manual"));
  return root;
}

const shownIds = (page) => page.locator("[data-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-id")));

describe("lists narrowed under the views", () => {
  let session;
  let page;

  before(async () => {
    if (skip) return;
    session = await openLibrary(twentyFiles());
    ({ page } = session);
  });

  after(async () => await session?.close());

  for (const view of ["网格视图", "列表视图"]) {
    it(`${view}: a search matching one and 类型 › PDF leave the screen working`, opts, async () => {
      await page.getByLabel(view).click();
      const item = view === "列表视图" ? ".al-row" : ".asset-card";
      await page.waitForFunction((sel) => document.querySelectorAll(sel).length >= 12, item);

      await page.getByLabel("搜索素材").fill("独一无二");
      await page.waitForFunction(() => document.querySelector(".tb-count b")?.textContent === "1", null, { timeout: 5000 });
      await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 1, item);
      assert.match(await page.locator(item).textContent(), /独一无二/);
      await page.getByLabel("清除搜索").click();
      await page.waitForFunction(() => document.querySelector(".tb-count b")?.textContent === "20");

      await page.locator(".side-item:has(.si-name:text-is('PDF'))").click();
      await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 1, item);
      assert.match(await page.locator(item).textContent(), /说明书/);
      assert.equal((await shownIds(page)).length, 1);

      await page.locator(".side-hero").click();
      await page.waitForFunction((sel) => document.querySelectorAll(sel).length >= 12, item);
      assert.equal(await page.locator("#fatal-overlay").count(), 0);
      assert.deepEqual(page.errors, []);
    });
  }

  it("the first result card stays visible and clickable while the search box has focus and text", opts, async () => {
    await page.getByLabel("网格视图").click();
    const box = page.getByLabel("搜索素材");
    await box.click();
    await box.pressSequentially("pic");
    await page.waitForFunction(() => document.querySelector(".tb-count b")?.textContent === "18", null, { timeout: 5000 });
    await page.waitForSelector(".search-popover");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "搜索素材");
    const first = page.locator(".asset-card").first();
    const pop = await page.locator(".search-popover").boundingBox();
    const card = await first.boundingBox();
    // Below the popover, and no further: the room follows the summary strip that comes with the search.
    assert.ok(card.y >= pop.y + pop.height && card.y - (pop.y + pop.height) < 48, `card at ${card.y}, popover ends at ${pop.y + pop.height}`);
    const id = await first.getAttribute("data-id");
    await first.click({ timeout: 5000 });
    await page.waitForFunction((want) => document.querySelector(".asset-card.sel")?.getAttribute("data-id") === want, id);
    await page.waitForSelector(".search-popover", { state: "detached" });
    await page.getByLabel("清除搜索").click();
    await page.waitForFunction(() => document.querySelector(".tb-count b")?.textContent === "20");
  });
});
