// A favourite and a tag through the test bridge read back only the rows they
// touched (get_assets_by_ids, no whole list), and the cards afterwards are
// those a fresh load of the page shows.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { makeLibrary, openLibrary, skipReason } from "./support/harness.mjs";

const skip = skipReason();
const opts = { skip: skip ?? false };

/** What the grid shows of each card: name, star and tag chips, in order. */
const cards = (page) =>
  page.$$eval(".asset-card", (els) =>
    els.map((el) => [
      el.querySelector(".card-name")?.textContent ?? "",
      el.querySelector(".quick-btn.on") ? "★" : "",
      [...el.querySelectorAll(".tag-chip")].map((c) => c.textContent).join(","),
    ]),
  );

async function grid(page) {
  if ((await page.locator(".asset-grid").count()) === 0) await page.getByLabel("网格视图").click();
  await page.waitForSelector(".asset-grid .asset-card");
}

describe("changes through the bridge", () => {
  let session;
  let page;
  const requests = [];

  before(async () => {
    if (skip) return;
    session = await openLibrary(makeLibrary().root);
    page = session.page;
    page.on("request", (r) => requests.push(new URL(r.url()).pathname));
    await grid(page);
  });

  after(async () => await session?.close());

  it("reads back only the touched rows, and ends where a fresh load does", opts, async () => {
    requests.length = 0;
    const first = page.locator(".asset-card").first();
    await first.hover();
    await first.locator(".quick-btn").first().click();
    await page.waitForSelector(".asset-card .quick-btn.on");

    const all = page.locator(".asset-card");
    await all.nth(1).click();
    await all.nth(2).click({ modifiers: ["Control"] });
    await page.getByTitle("打开批量标签面板").click();
    await page.getByLabel("新建标签名称（批量）").fill("逐行");
    await page.getByRole("button", { name: "新建并添加" }).click();
    await page.waitForSelector(".toast.has-undo");
    await page.waitForFunction(() => document.querySelectorAll(".asset-card.sel .tag-chip").length >= 2);
    await page.getByRole("button", { name: "清空选择" }).click();

    assert.equal(requests.filter((p) => p === "/invoke/get_assets_by_ids").length, 2);
    assert.deepEqual(requests.filter((p) => p === "/invoke/query_assets" || p === "/list"), []);
    const shown = await cards(page);
    await page.reload();
    await page.waitForSelector(".topbar");
    await grid(page);
    assert.deepEqual(await cards(page), shown);
  });
});
