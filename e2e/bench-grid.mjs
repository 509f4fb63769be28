// Measures the library screen on 100,000 assets served by the test bridge:
// time from the asset list's reply to the first painted grid, and the longest
// frame while scrolling. A measurement, not a test: run it by hand with
//   node e2e/bench-grid.mjs [assetCount]
// It prints one JSON line and writes it to the artefacts folder.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ARTIFACTS, browser, closeBrowser, makeLibrary, skipReason, startBridge, tempDir } from "./support/harness.mjs";
import { measureScroll, writeBigLibrary } from "./support/bigLibrary.mjs";

const COUNT = Number(process.argv[2] || 100000);

async function main() {
  const reason = skipReason();
  if (reason) {
    console.log(JSON.stringify({ skipped: reason }));
    return;
  }
  const bridge = await startBridge();
  try {
    let libs = await bridge.invoke("list_libraries");
    if (!libs.some((l) => l.asset_count >= COUNT)) {
      const root = COUNT > 0 ? writeBigLibrary(path.join(tempDir("corvane-bench-lib-"), "大库"), COUNT) : makeLibrary().root;
      const lib = await bridge.invoke("add_library", { path: root });
      const t0 = performance.now();
      await bridge.invoke("scan_library", { libraryId: lib.id });
      console.error(`scan of ${COUNT} files: ${Math.round(performance.now() - t0)} ms`);
      libs = await bridge.invoke("list_libraries");
    }
    const b = await browser();
    const context = await b.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript(() => {
      const orig = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const res = await orig(input, init);
        const url = String(input);
        if (url.includes("/invoke/query_assets") && !window.__replyAt) {
          await res.clone().text();
          window.__replyAt = performance.now();
        }
        if (url.includes("/invoke/list_folders") && !window.__foldersAt) {
          await res.clone().text();
          window.__foldersAt = performance.now();
        }
        return res;
      };
      const obs = new MutationObserver(() => {
        if (!window.__paintAt && document.querySelector(".asset-card")) {
          obs.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => (window.__paintAt = performance.now())));
        }
      });
      document.addEventListener("DOMContentLoaded", () => obs.observe(document.body, { childList: true, subtree: true }));
    });
    const page = await context.newPage();
    await page.goto(bridge.pageUrl);
    await page.waitForFunction(() => window.__paintAt, null, { timeout: 120000 });
    // From the asset list's reply, and from the last reply of the reload (the folder list).
    const [firstPaint, afterLastReply] = await page.evaluate(() => [
      window.__paintAt - window.__replyAt,
      window.__paintAt - window.__foldersAt,
    ]);
    const shown = await page.evaluate(() => Number(document.querySelector(".tb-count b")?.textContent));

    await page.evaluate(() => {
      window.__longTasks = [];
      try {
        new PerformanceObserver((l) => window.__longTasks.push(...l.getEntries())).observe({ type: "longtask" });
      } catch {}
    });
    const scroll = { ...(await measureScroll(page)), longTasks: await page.evaluate(() => window.__longTasks.length) };
    await context.close();
    const result = { assets: shown, firstPaintAfterReplyMs: Math.round(firstPaint), firstPaintAfterLastReplyMs: Math.round(afterLastReply), ...scroll, at: new Date().toISOString() };
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(path.join(ARTIFACTS, "bench-grid.json"), JSON.stringify(result, null, 2) + "\n");
    console.log(JSON.stringify(result));
  } finally {
    await closeBrowser();
    await bridge.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
