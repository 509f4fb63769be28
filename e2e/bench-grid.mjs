// Measures the library screen on 100,000 assets served by the test bridge:
// time from the asset list's reply to the first painted grid, and the longest
// frame while scrolling. A measurement, not a test: run it by hand with
//   node e2e/bench-grid.mjs [assetCount]
// It prints one JSON line and writes it to the artefacts folder.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import {
  ARTIFACTS, browser, closeBrowser, makeLibrary, pngBytes, skipReason, startBridge, tempDir,
} from "./support/harness.mjs";

const COUNT = Number(process.argv[2] || 100000);

function writeBigLibrary(count) {
  const root = path.join(tempDir("corvane-bench-lib-"), "大库");
  const png = pngBytes(64, 48, [74, 127, 224], [200, 245, 66]);
  for (let i = 0; i < count; i++) {
    const dir = path.join(root, `d${i % 200}`);
    if (i < 200) mkdirSync(dir, { recursive: true });
    const img = i % 50 === 0;
    writeFileSync(path.join(dir, `file-${i}.${img ? "png" : "txt"}`), img ? png : `asset ${i}\n`);
  }
  return root;
}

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
      const root = COUNT > 0 ? writeBigLibrary(COUNT) : makeLibrary().root;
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

    const scroll = await page.evaluate(async () => {
      const sc = document.querySelector(".content-area");
      const longTasks = [];
      const po = new PerformanceObserver((l) => longTasks.push(...l.getEntries().map((e) => e.duration)));
      try {
        po.observe({ type: "longtask", buffered: false });
      } catch {}
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const run = async (count, fn) => {
        const deltas = [];
        let last = await frame();
        for (let i = 0; i < count; i++) {
          fn(i);
          const now = await frame();
          deltas.push(now - last);
          last = now;
        }
        const sorted = deltas.sort((a, b) => a - b);
        const r1 = (v) => Math.round(v * 10) / 10;
        return { frames: sorted.length, maxMs: r1(sorted.at(-1)), p95Ms: r1(sorted[Math.floor(sorted.length * 0.95)]) };
      };
      const idle = await run(60, () => {});
      const wheel = await run(900, () => (sc.scrollTop += 120));
      const fling = await run(600, (i) => (sc.scrollTop += i < 300 ? 900 : -900));
      const jumps = await run(60, () => (sc.scrollTop = Math.random() * sc.scrollHeight));
      po.disconnect();
      return {
        idle,
        wheel,
        fling,
        jumps,
        maxFrameMs: Math.max(wheel.maxMs, fling.maxMs, jumps.maxMs),
        longTasks: longTasks.length,
        cardsInDom: document.querySelectorAll(".asset-card").length,
      };
    });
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
