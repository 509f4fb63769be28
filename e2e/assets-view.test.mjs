// Browser tests of the library screen through the test bridge, on a small
// generated library: thumbnails, search, grid/list, batch tagging, empty states.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { closeBrowser, makeLibrary, openLibrary, openPage, shotBothThemes, skipReason, startBridge } from "./support/harness.mjs";

const skip = skipReason();
// Each test reports the skip itself, so a run without the bridge counts them as skipped.
const opts = { skip: skip ?? false };

/** True when this backend renders thumbnails, else the reason it does not. */
async function thumbnailsAvailable(bridge) {
  const libs = await bridge.invoke("list_libraries");
  const assets = await bridge.invoke("query_assets", { libraryId: libs[0].id, rules: null });
  const img = assets.find((a) => a.kind === "image");
  try {
    await bridge.invoke("ensure_thumbnail", { assetId: img.id });
    return true;
  } catch (e) {
    if (/not available in this build/.test(String(e.message))) return "thumbnails are not part of this backend build yet";
    throw e;
  }
}

describe("library screen", () => {
  let session;
  let bridge;
  let lib;
  let page;

  before(async () => {
    if (skip) return;
    lib = makeLibrary();
    session = await openLibrary(lib.root);
    ({ bridge, page } = session);
  });

  after(async () => await session?.close());

  it("shows every asset in the grid with real thumbnails for images", opts, async (t) => {
    const count = await page.locator(".tb-count b").textContent();
    assert.equal(Number(count), lib.total);
    assert.equal(await page.locator(".tb-title").textContent(), "全部素材");
    const probe = await thumbnailsAvailable(bridge);
    if (probe !== true) {
      await shotBothThemes(page, "grid");
      t.skip(probe);
      return;
    }
    await page.waitForFunction(
      () => [...document.querySelectorAll(".asset-card img")].filter((i) => i.complete && i.naturalWidth > 0).length >= 6,
      null,
      { timeout: 20000 },
    );
    const src = await page.locator(".asset-card img").first().getAttribute("src");
    assert.match(src, /\/asset\?token=.*&path=/);
    await shotBothThemes(page, "grid");
  });

  it("draws the library and sort choosers as the page's own controls, like the toolbar buttons, in both themes", opts, async () => {
    // A native select is painted by the platform (grey in WebKitGTK), whatever the page's colours say.
    const looks = () =>
      page.evaluate(() => {
        const pick = (el) => {
          const c = getComputedStyle(el);
          return { appearance: c.appearance, background: c.backgroundColor, border: c.borderTopColor, color: c.color, font: `${c.fontFamily} ${c.fontSize}` };
        };
        return {
          button: pick(document.querySelector(".topbar .btn")),
          library: pick(document.querySelector(".lib-select")),
          sort: pick(document.querySelector(".sort-select")),
        };
      });
    await page.mouse.move(5, 890);
    for (const theme of ["dark", "light"]) {
      if ((await page.locator("html").getAttribute("data-theme")) !== theme) await page.getByLabel("切换深浅主题").click();
      await page.waitForTimeout(400); // colour transitions
      const { button, library, sort } = await looks();
      for (const chooser of [library, sort]) assert.deepEqual(chooser, { ...button, appearance: "none" }, theme);
    }
    await page.getByLabel("切换深浅主题").click();
    await page.waitForFunction(() => (document.documentElement.getAttribute("data-theme") || "dark") === "dark");
  });

  it("typing a search narrows the list and shows the measured time", opts, async () => {
    await page.getByLabel("搜索素材").fill("海边");
    await page.waitForFunction(() => document.querySelector(".tb-title")?.textContent === "搜索", null, { timeout: 5000 });
    await page.waitForSelector(".ss-meta:has-text('后端实测')", { timeout: 5000 });
    const meta = await page.locator(".ss-meta").textContent();
    assert.match(meta, /^后端实测 [\d.]+ ms$/);
    const names = await page.locator(".asset-card .card-name").allTextContents();
    assert.equal(names.length, 6);
    for (const n of names) assert.ok(n.includes("海边"), n);
    assert.ok((await page.locator(".asset-card mark.hl").count()) >= 6);
    await page.locator(".tb-title").click(); // closes the popover
    await page.waitForSelector(".search-popover", { state: "detached" });
    await shotBothThemes(page, "search");
    await page.getByLabel("清除搜索").click();
    await page.waitForFunction((n) => Number(document.querySelector(".tb-count b")?.textContent) === n, lib.total);
  });

  it("switches between grid and list", opts, async () => {
    await page.mouse.click(10, 890);
    await page.getByLabel("列表视图").click();
    await page.waitForSelector(".asset-list .al-row");
    const header = await page.locator(".al-head").textContent();
    assert.equal(header, "名称类型大小修改时间标签收藏");
    const rows = await page.locator(".al-row").count();
    assert.ok(rows >= 10 && rows <= lib.total, `rows ${rows}`);
    assert.equal(Number(await page.locator(".tb-count b").textContent()), lib.total);
    assert.equal(await page.locator(".asset-card").count(), 0);
    await shotBothThemes(page, "list");
    await page.getByLabel("网格视图").click();
    await page.waitForSelector(".asset-grid .asset-card");
  });

  it("selects several assets and tags them from the batch bar, with undo", opts, async () => {
    const cards = page.locator(".asset-card");
    await cards.nth(0).click();
    await cards.nth(1).click({ modifiers: ["Shift"] });
    await cards.nth(2).click({ modifiers: ["Control"] });
    await page.waitForSelector(".batch-bar");
    assert.match(await page.locator(".bb-count").textContent(), /^3 项已选$/);
    await page.getByTitle("打开批量标签面板").click();
    await page.getByLabel("新建标签名称（批量）").fill("e2e精选");
    await page.getByRole("button", { name: "新建并添加" }).click();
    await page.waitForSelector(".toast.has-undo");
    assert.equal(await page.locator(".toast-text").textContent(), "已为 3 个素材添加标签「e2e精选」");
    await page.waitForFunction(() => document.querySelectorAll(".asset-card.sel .tag-chip").length >= 3);
    assert.match(await page.locator(".bp-row:has-text('e2e精选') .bp-count").textContent(), /^已含 3\/3$/);
    await shotBothThemes(page, "batch-tag");
    await page.getByTitle("撤销上一步操作").click();
    await page.waitForFunction(() => document.querySelector(".toast-text")?.textContent === "已撤销：移除了标签「e2e精选」");
    await page.waitForFunction(() => document.querySelectorAll(".asset-card.sel .tag-chip").length === 0);
    await page.getByRole("button", { name: "清空选择" }).click();
    await page.waitForSelector(".batch-bar", { state: "detached" });
  });

  it("arrow keys step by the grid's column count; Delete only marks", opts, async () => {
    await page.locator(".content-area").evaluate((el) => (el.scrollTop = 0));
    const cards = page.locator(".asset-card");
    const cols = await page.locator(".asset-grid").evaluate((g) => getComputedStyle(g).gridTemplateColumns.split(" ").length);
    assert.ok(cols >= 2, `columns ${cols}`);
    await cards.nth(0).click();
    await page.keyboard.press("ArrowDown");
    const expected = await cards.nth(cols).getAttribute("data-id");
    await page.waitForFunction((id) => document.querySelector(".asset-card.sel")?.getAttribute("data-id") === id, expected);
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.locator(".asset-card.sel").getAttribute("data-id"), await cards.nth(cols + 1).getAttribute("data-id"));
    await page.keyboard.press("Delete");
    await page.waitForSelector(".asset-card.marked .marked-badge");
    assert.equal(await page.locator(".toast-text").textContent(), "已标记 1 项待删除（仅本地标记，不会删除源文件）");
    assert.equal(Number(await page.locator(".tb-count b").textContent()), lib.total);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".asset-card.sel").count(), 0);
  });

  it("shows the empty-result state for a search without matches", opts, async () => {
    await page.getByLabel("搜索素材").fill("绝对不存在的关键词XYZ");
    await page.waitForSelector(".lib-empty.search-empty", { timeout: 5000 });
    const text = (await page.locator(".search-empty").textContent()).replace(/\s+/g, "");
    assert.ok(text.includes("没有找到匹配这个搜索条件的素材"));
    assert.ok(text.includes("当前搜索条件"));
    await page.locator(".tb-title").click();
    await shotBothThemes(page, "search-empty");
    await page.getByRole("button", { name: "清空搜索条件" }).click();
    await page.waitForSelector(".search-summary:has-text('未设置条件')");
    assert.equal(await page.locator(".tb-title").textContent(), "搜索");
    assert.equal(await page.locator(".ss-meta").textContent(), "查询中…");
    await page.getByRole("button", { name: "清空", exact: true }).click();
  });
});

describe("first run", () => {
  let bridge;
  let page;

  before(async () => {
    if (skip) return;
    bridge = await startBridge();
    page = await openPage(bridge, { theme: "light" });
  });

  after(async () => {
    await page?.closeAll();
    await closeBrowser();
    await bridge?.stop();
  });

  it("shows the first-run state with the illustration and no library controls", opts, async () => {
    await page.waitForSelector(".lib-empty.shell");
    const text = await page.locator(".lib-empty.shell").textContent();
    assert.ok(text.includes("先添加一个素材文件夹吧"));
    assert.ok(text.includes("不会修改、移动、删除或重命名"));
    assert.ok(await page.locator(".lib-empty.shell img.mascot").evaluate((i) => i.complete && i.naturalWidth === 512));
    assert.equal(await page.getByLabel("切换素材库").count(), 0);
    assert.equal(await page.locator("html").getAttribute("data-theme"), "light");
    await shotBothThemes(page, "first-run");
  });
});
