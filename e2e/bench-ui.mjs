// Measures the interface on a large library made like a real one (folders in
// two levels, one real picture in three), Release build, each figure beside
// the same page or window booting on an empty data directory in the same run:
//   page (headless Chromium through the test bridge): navigation to the first
//   card showing its thumbnail; longest main-thread task at boot; tag attach
//   (Enter to the chip on both cards); favourite click to star; first switch
//   to "名称 · A→Z" until that order shows; longest frame under the real
//   mouse wheel; JS heap after boot and after ten changes;
//   window (WebKitGTK under Xvfb): exec until a frame shows a card's picture.
// A measurement, not a test: run it by hand with
//   node e2e/bench-ui.mjs [assetCount ...] [--runs N] [--no-window]
// (default 100000 and 300000, three runs). It prints one table per count of
// medians against their goals with the load average, and writes the figures
// as JSON to the artefacts folder. With `--once page|window COUNT` it boots
// once (COUNT 0: an empty data directory) until the first screen is painted
// and exits, so an outside timer can pair the library against the anchor;
// `--once changes COUNT` prints one tag attach and one favourite on COUNT
// assets, so that runs of two builds can be taken by turns.
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ARTIFACTS, CHROMIUM, browser, closeBrowser, startBridge } from "./support/harness.mjs";
import { bigLibraryFixture, folderShape, loadAverage, releaseBinaries } from "./support/bigLibrary.mjs";

const args = process.argv.slice(2);
const flag = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const COUNTS = args.filter((a, i) => /^\d+$/.test(a) && args[i - 1] !== "--runs" && args[i - 2] !== "--once").map(Number);
if (COUNTS.length === 0) COUNTS.push(100000, 300000);
const RUNS = Number(flag("--runs") || 3);
const WITH_WINDOW = !args.includes("--no-window");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

// Installed before any page script: long tasks from the start, commands in
// flight, and the first frame that shows a card's picture (or, on an empty
// data directory, the first-run screen's illustration).
function pageProbe() {
  const bench = (window.__bench = { tasks: [], pending: 0, lastReplyAt: 0, paintAt: 0 });
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) bench.tasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
  } catch {}
  const orig = window.fetch.bind(window);
  // Counts a reply as done once its body has arrived, without holding the
  // page's own reading of it (a streamed list is read as it comes).
  window.fetch = async (input, init) => {
    bench.pending++;
    const done = () => {
      bench.pending--;
      bench.lastReplyAt = performance.now();
    };
    try {
      const res = await orig(input, init);
      res.clone().arrayBuffer().then(done, done);
      return res;
    } catch (e) {
      done();
      throw e;
    }
  };
  const shown = (img) => img && img.complete && img.naturalWidth > 0;
  const check = () => {
    if (bench.paintAt || bench.painting) return;
    const pic = [...document.querySelectorAll(".asset-card .card-thumb img, .asset-card img")].find(shown);
    const mascot = document.querySelector(".lib-empty.shell img.mascot");
    if (pic || shown(mascot)) {
      bench.painting = true;
      bench.firstKind = pic ? "thumbnail" : "first-run";
      requestAnimationFrame(() => requestAnimationFrame(() => (bench.paintAt = performance.now())));
    }
  };
  document.addEventListener("load", check, true);
  document.addEventListener("DOMContentLoaded", () => new MutationObserver(check).observe(document.body, { childList: true, subtree: true }));
}

/**
 * Waits until the page is quiet (its own background work done, through the
 * page's quiet signal), no command is in flight and no long task ran for
 * `quietMs`; answers when the last of these ended.
 */
function settle(page, quietMs = 600) {
  return page.evaluate(async (quiet) => {
    const b = window.__bench;
    const lastTaskEnd = () => b.tasks.reduce((m, [s, d]) => Math.max(m, s + d), 0);
    let quietAt = 0;
    for (;;) {
      if (window.__corvaneWhenQuiet) {
        const before = performance.now();
        await window.__corvaneWhenQuiet();
        if (performance.now() - before > 1) quietAt = performance.now();
      }
      await new Promise((r) => setTimeout(r, 50));
      const now = performance.now();
      if (b.pending === 0 && now - b.lastReplyAt > quiet && now - lastTaskEnd() > quiet) return Math.max(b.lastReplyAt, lastTaskEnd(), quietAt);
    }
  }, quietMs);
}

const longestTask = (page, from, to) =>
  page.evaluate(
    ([a, z]) => window.__bench.tasks.filter(([s, d]) => s + d >= a && s <= z).reduce((m, [, d]) => Math.max(m, d), 0),
    [from, to],
  );

/** Runs `act` in a task of its own and waits until `done()` holds, then two frames; answers the time and the start. */
function timed(page, act, done, arg) {
  return page.evaluate(
    async ([actSrc, doneSrc, a]) => {
      const actFn = new Function("arg", actSrc);
      const doneFn = new Function("arg", doneSrc);
      const t0 = performance.now();
      setTimeout(() => actFn(a), 0);
      await new Promise((resolve, reject) => {
        const limit = setTimeout(() => reject(new Error("not shown within 60 s: " + doneSrc)), 60000);
        const check = () => {
          if (!doneFn(a)) return false;
          clearTimeout(limit);
          requestAnimationFrame(() => requestAnimationFrame(resolve));
          return true;
        };
        const mo = new MutationObserver(() => check() && mo.disconnect());
        mo.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
      });
      return { ms: performance.now() - t0, t0 };
    },
    [act, done, arg],
  );
}

/** Clicks the first card's star; answers click to the star shown. */
async function favouriteClick(page) {
  const id = await page.locator(".asset-card").first().getAttribute("data-id");
  const want = !(await page.locator(`.asset-card[data-id="${id}"]`).evaluate((c) => c.classList.contains("fav")));
  await page.hover(`.asset-card[data-id="${id}"]`);
  await page.waitForSelector(`.asset-card[data-id="${id}"] .quick-btn`);
  const r = await timed(
    page,
    `document.querySelector('.asset-card[data-id="' + arg.id + '"] .quick-btn').click()`,
    `return document.querySelector('.asset-card[data-id="' + arg.id + '"]')?.classList.contains("fav") === arg.want`,
    { id, want },
  );
  const end = await settle(page);
  return { starMs: r.ms, taskMs: await longestTask(page, r.t0, end), on: want };
}

/** Selects the first two cards and adds a new tag from the batch panel; answers Enter to the chip on both cards. */
async function tagAttach(page, name) {
  const cards = page.locator(".asset-card");
  const ids = [await cards.nth(0).getAttribute("data-id"), await cards.nth(1).getAttribute("data-id")];
  await cards.nth(0).click();
  await cards.nth(1).click({ modifiers: ["Control"] });
  await page.waitForSelector(".batch-bar");
  if (!(await page.getByLabel("新建标签名称（批量）").count())) await page.getByTitle("打开批量标签面板").click();
  await page.getByLabel("新建标签名称（批量）").fill(name);
  await settle(page, 300);
  const r = await timed(
    page,
    `document.querySelector('[aria-label="新建标签名称（批量）"]').dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))`,
    `return arg.ids.every((id) => [...document.querySelectorAll('.asset-card[data-id="' + id + '"] .tag-chip')].some((c) => c.textContent.includes(arg.name)))`,
    { ids, name },
  );
  const end = await settle(page);
  const taskMs = await longestTask(page, r.t0, end);
  await page.getByRole("button", { name: "清空选择" }).click();
  await page.waitForSelector(".batch-bar", { state: "detached" });
  return { chipMs: r.ms, taskMs };
}

/** Chooses "名称 · A→Z"; answers until the first card changed and the drawn cards stand in name order. */
async function sortByName(page) {
  const before = await page.locator(".asset-card").first().getAttribute("data-id");
  const r = await timed(
    page,
    `const s = document.querySelector(".sort-select"); s.value = "name:asc"; s.dispatchEvent(new Event("change", { bubbles: true }));`,
    `const cards = [...document.querySelectorAll(".asset-card")];
     if (!cards.length || cards[0].dataset.id === arg.before) return false;
     const names = cards.map((c) => c.querySelector(".card-name")?.textContent ?? "");
     const zh = new Intl.Collator("zh");
     return names.every((n, i) => i === 0 || zh.compare(names[i - 1], n) <= 0 || names[i - 1].toLowerCase() <= n.toLowerCase());`,
    { before },
  );
  const end = await settle(page, 300);
  const taskMs = await longestTask(page, r.t0, end);
  const back = await timed(
    page,
    `const s = document.querySelector(".sort-select"); s.value = "mtime:desc"; s.dispatchEvent(new Event("change", { bubbles: true }));`,
    `return document.querySelector(".asset-card")?.dataset.id === arg.before`,
    { before },
  );
  await settle(page, 300);
  return { shownMs: r.ms, taskMs, backMs: back.ms };
}

/** Real wheel events over the grid (through the browser's input, not scrollTop); answers the longest frame. */
async function wheelFrames(page) {
  const box = await page.locator(".content-area").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.evaluate(() => {
    const f = (window.__frames = { deltas: [], on: true });
    let last = performance.now();
    const tick = (now) => {
      f.deltas.push(now - last);
      last = now;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame((now) => {
      last = now;
      requestAnimationFrame(tick);
    });
  });
  for (let i = 0; i < 120; i++) {
    await page.mouse.wheel(0, i < 90 ? 240 : -720);
    await sleep(16);
  }
  await sleep(300);
  const deltas = await page.evaluate(() => {
    window.__frames.on = false;
    return window.__frames.deltas;
  });
  await page.locator(".content-area").evaluate((el) => (el.scrollTop = 0));
  const s = [...deltas].sort((a, b) => a - b);
  return { frames: s.length, maxMs: s.at(-1) ?? NaN, p95Ms: s[Math.floor(s.length * 0.95)] ?? NaN };
}

async function jsHeap(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  return (await cdp.send("Runtime.getHeapUsage")).usedSize;
}

/**
 * One page boot and, with a library of `count` assets, every interaction
 * (with `changesOnly`, the tag attach and the favourite alone).
 */
async function measurePage(bridge, count, run, { changesOnly = false } = {}) {
  const withLibrary = count > 0;
  const b = await browser();
  const context = await b.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  await context.addInitScript(pageProbe);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  try {
    await page.goto(bridge.pageUrl);
    await page.waitForFunction(() => window.__bench.paintAt, null, { timeout: 180000, polling: 20 });
    const firstMs = await page.evaluate(() => window.__bench.paintAt);
    const firstKind = await page.evaluate(() => window.__bench.firstKind);
    // The list decodes in short slices after its body arrived, so a quiet
    // page is not yet a loaded one: the boot ends once every asset is shown.
    if (withLibrary) {
      await page.waitForFunction((n) => Number(document.querySelector(".tb-count b")?.textContent) === n, count, {
        timeout: 180000,
        polling: 50,
      });
    }
    const bootEnd = await settle(page);
    const bootTaskMs = await longestTask(page, 0, bootEnd);
    const out = { firstMs, firstKind, bootTaskMs, errors };
    const cdp = await context.newCDPSession(page);
    // The driver's own page script (a third of a megabyte, put in on its
    // first element look-up) is in the heap before the first reading.
    await page.locator("body").getAttribute("class");
    out.heapBoot = await jsHeap(cdp);
    if (!withLibrary) return out;
    out.shown = await page.evaluate(() => Number(document.querySelector(".tb-count b")?.textContent));
    Object.assign(
      out,
      await page.evaluate(() => ({
        folderRows: document.querySelectorAll(".sidebar .ft-row").length,
        sidebarElements: document.querySelectorAll(".sidebar *").length,
        pageElements: document.querySelectorAll("*").length,
      })),
    );
    const tagName = `基准标签${run}-${Date.now() % 100000}`;
    // Ten changes: the tag, the favourite measured, and eight more favourite
    // toggles, with nothing else between the two heap readings.
    out.tag = await tagAttach(page, tagName);
    if (!changesOnly) out.heapAfterOne = await jsHeap(cdp);
    out.fav = await favouriteClick(page);
    if (!changesOnly) {
      for (let i = 0; i < 8; i++) await favouriteClick(page);
      out.heapAfterTen = await jsHeap(cdp);
      out.sort = await sortByName(page);
      out.wheel = await wheelFrames(page);
    }
    // The library stays as it was for the next run (the favourite toggled back).
    if (changesOnly) await favouriteClick(page);
    const libs = await bridge.invoke("list_libraries");
    const lib = libs.find((l) => l.active) ?? libs[0];
    for (const t of await bridge.invoke("list_tags", { libraryId: lib.id })) {
      if (t.name === tagName) await bridge.invoke("delete_tag", { tagId: t.id });
    }
    return out;
  } finally {
    await context.close();
  }
}

// --- the real window -------------------------------------------------------

/** Xvfb keeping its screen in a file (XWD), so frames can be read as they are drawn. */
async function startXvfb() {
  const display = 90 + (process.pid % 9);
  const fbdir = mkdtempSync(path.join(tmpdir(), "corvane-bench-fb-"));
  const proc = spawn("Xvfb", [`:${display}`, "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-fbdir", fbdir], { stdio: "ignore" });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${display}`); i++) await sleep(50);
  return {
    display: `:${display}`,
    screen: path.join(fbdir, "Xvfb_screen0"),
    stop() {
      proc.kill("SIGTERM");
      rmSync(fbdir, { recursive: true, force: true });
    },
  };
}

/**
 * Longest run of vivid pixels (channels differing by more than 60) on the
 * rows of a region of the XWD screen file: a card's picture is a run of more
 * than 120 px, wider than any icon or control drawn there.
 */
function vividRun(file, { x0, x1, y0, y1 }) {
  const fd = openSync(file, "r");
  try {
    const head = Buffer.alloc(100);
    readSync(fd, head, 0, 100, 0);
    const headerSize = head.readUInt32BE(0);
    const bpl = head.readUInt32BE(48);
    const ncolors = head.readUInt32BE(76);
    const base = headerSize + ncolors * 12;
    const row = Buffer.alloc((x1 - x0) * 4);
    let best = 0;
    for (let y = y0; y < y1; y += 3) {
      readSync(fd, row, 0, row.length, base + y * bpl + x0 * 4);
      let run = 0;
      for (let i = 0; i < row.length; i += 4) {
        const b = row[i], g = row[i + 1], r = row[i + 2];
        const vivid = Math.max(r, g, b) - Math.min(r, g, b) > 60;
        run = vivid ? run + 1 : 0;
        if (run > best) best = run;
      }
    }
    return best;
  } finally {
    closeSync(fd);
  }
}

// Where the first screen's main content is drawn at 1440 × 900: the grid's
// first rows (right of the sidebar, below the toolbar), or the first-run
// screen's button.
const GRID_REGION = { x0: 270, x1: 1060, y0: 160, y1: 890 };
const FIRST_RUN_REGION = { x0: 420, x1: 1020, y0: 560, y1: 690 };

/** Exec of the window until a frame shows its first screen; answers the wall time. */
async function windowBoot(appBin, x, dataDir, trashDir, region) {
  const t0 = performance.now();
  const proc = spawn(appBin, [], {
    env: { ...process.env, DISPLAY: x.display, CORVANE_DATA_DIR: dataDir, CORVANE_TRASH_DIR: trashDir },
    stdio: "ignore",
    detached: true,
  });
  try {
    for (;;) {
      if (existsSync(x.screen) && vividRun(x.screen, region) > 120) return performance.now() - t0;
      if (proc.exitCode !== null) throw new Error(`window exited with ${proc.exitCode}`);
      if (performance.now() - t0 > 90000) throw new Error("window did not paint within 90 s");
      await sleep(5);
    }
  } finally {
    try {
      process.kill(-proc.pid, "SIGTERM");
    } catch {}
    await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once("exit", r)));
    // The next run starts on a cleared screen.
    await sleep(300);
  }
}

// --- report ----------------------------------------------------------------

function table(rows) {
  const w = [0, 0, 0, 0];
  const cells = rows.map(([name, value, anchor, goal, ok]) => [name, value, anchor, goal, ok === undefined ? "" : ok ? "ok" : "MISSED"]);
  for (const c of cells) for (let i = 0; i < 4; i++) w[i] = Math.max(w[i], c[i].length);
  const head = ["figure (median of runs)", "value", "anchor / ratio", "goal"];
  for (let i = 0; i < 4; i++) w[i] = Math.max(w[i], head[i].length);
  const line = (c) => `| ${c[0].padEnd(w[0])} | ${c[1].padStart(w[1])} | ${c[2].padEnd(w[2])} | ${c[3].padEnd(w[3])} | ${c[4] ?? ""}`;
  return [line([...head, ""]), `|${"-".repeat(w[0] + 2)}|${"-".repeat(w[1] + 2)}|${"-".repeat(w[2] + 2)}|${"-".repeat(w[3] + 2)}|`, ...cells.map(line)].join("\n");
}

/** Bytes of the asset list as the Part's list command answers it. */
async function listReplyBytes(bridge) {
  const libs = await bridge.invoke("list_libraries");
  const active = libs.find((l) => l.active) ?? libs[0];
  const res = await fetch(`${bridge.base}/invoke/query_assets`, {
    method: "POST",
    headers: { "X-Corvane-Token": bridge.token, "Content-Type": "application/json" },
    body: JSON.stringify({ libraryId: active.id, rules: null }),
  });
  return (await res.arrayBuffer()).byteLength;
}

/** Assets of the library a change is measured on beside the large one: the same shape, a hundredth of the smallest. */
const CHANGE_ANCHOR = 300;

async function benchCount(bins, count) {
  const loadBefore = loadAverage();
  const fixture = bigLibraryFixture(count, bins.app);
  const small = bigLibraryFixture(CHANGE_ANCHOR, bins.app);
  const empty = mkdtempSync(path.join(tmpdir(), "corvane-bench-empty-"));
  const runs = [];
  let replyBytes = NaN;
  const x = WITH_WINDOW ? await startXvfb() : null;
  try {
    for (let run = 0; run < RUNS; run++) {
      const r = { run };
      // Anchor and library in turn, the same page or window, the same settings.
      const anchorBridge = await startBridge({ bin: bins.bridge });
      try {
        r.anchor = await measurePage(anchorBridge, 0, run);
      } finally {
        await anchorBridge.stop();
      }
      // The same changes where the list is small: what a change costs apart from the size of the library.
      const smallBridge = await startBridge({ bin: bins.bridge, env: { CORVANE_DATA_DIR: small.dataDir, CORVANE_TRASH_DIR: small.trashDir } });
      try {
        r.small = await measurePage(smallBridge, CHANGE_ANCHOR, run, { changesOnly: true });
      } finally {
        await smallBridge.stop();
      }
      const bridge = await startBridge({ bin: bins.bridge, env: { CORVANE_DATA_DIR: fixture.dataDir, CORVANE_TRASH_DIR: fixture.trashDir } });
      try {
        if (run === 0) replyBytes = await listReplyBytes(bridge);
        r.page = await measurePage(bridge, count, run);
      } finally {
        await closeBrowser();
        await bridge.stop();
      }
      if (x) {
        r.windowAnchorMs = await windowBoot(bins.app, x, empty, empty, FIRST_RUN_REGION);
        r.windowMs = await windowBoot(bins.app, x, fixture.dataDir, fixture.trashDir, GRID_REGION);
      }
      runs.push(r);
      console.error(`${count}: run ${run + 1} of ${RUNS} done`);
    }
  } finally {
    x?.stop();
    rmSync(empty, { recursive: true, force: true });
  }
  const loadAfter = loadAverage();
  const m = (f) => median(runs.map(f));
  const ms = (v) => (Number.isFinite(v) ? `${Math.round(v)} ms` : "n/a");
  const task = (v) => (v > 0 ? ms(v) : "none ≥ 50 ms");
  const mb = (v) => `${(v / 1048576).toFixed(1)} MB`;
  const kb = (v) => `${v < 0 ? "−" : "+"}${Math.round(Math.abs(v) / 1024)} KB`;
  const ratio = (a, b) => (Number.isFinite(a) && b > 0 ? `${ms(b)} / ×${(a / b).toFixed(2)}` : "");
  const big = count > 150000;
  const first = m((r) => r.page.firstMs);
  const anchorFirst = m((r) => r.anchor.firstMs);
  const heapBoot = m((r) => r.page.heapBoot);
  const heapTen = m((r) => r.page.heapAfterTen);
  const heapOne = m((r) => r.page.heapAfterOne);
  const fig = {
    firstMs: first,
    anchorFirstMs: anchorFirst,
    bootTaskMs: m((r) => r.page.bootTaskMs),
    anchorBootTaskMs: m((r) => r.anchor.bootTaskMs),
    tagMs: m((r) => r.page.tag.chipMs),
    tagTaskMs: m((r) => r.page.tag.taskMs),
    favMs: m((r) => r.page.fav.starMs),
    favTaskMs: m((r) => r.page.fav.taskMs),
    smallTagMs: m((r) => r.small.tag.chipMs),
    smallTagTaskMs: m((r) => r.small.tag.taskMs),
    smallFavMs: m((r) => r.small.fav.starMs),
    smallFavTaskMs: m((r) => r.small.fav.taskMs),
    sortMs: m((r) => r.page.sort.shownMs),
    sortTaskMs: m((r) => r.page.sort.taskMs),
    wheelMs: m((r) => r.page.wheel.maxMs),
    heapBoot,
    heapOne,
    heapTen,
    anchorHeap: m((r) => r.anchor.heapBoot),
    windowMs: m((r) => r.windowMs),
    windowAnchorMs: m((r) => r.windowAnchorMs),
  };
  const rows = [
    ["assets shown", String(m((r) => r.page.shown)), "", String(count), m((r) => r.page.shown) === count],
    ["navigation to first card with its thumbnail", ms(first), ratio(first, anchorFirst), big ? "< 1000 ms" : "< 500 ms", first < (big ? 1000 : 500)],
    ["longest main-thread task, boot", task(fig.bootTaskMs), task(fig.anchorBootTaskMs), "< 100 ms", fig.bootTaskMs < 100],
    ["tag attach: Enter to the chip on both cards", ms(fig.tagMs), ratio(fig.tagMs, fig.smallTagMs), "< 100 ms", fig.tagMs < 100],
    ["longest task, tag attach", task(fig.tagTaskMs), task(fig.smallTagTaskMs), "< 100 ms", fig.tagTaskMs < 100],
    ["favourite click to star (first toggle)", ms(fig.favMs), ratio(fig.favMs, fig.smallFavMs), "< 100 ms", fig.favMs < 100],
    ["longest task, favourite", task(fig.favTaskMs), task(fig.smallFavTaskMs), "< 100 ms", fig.favTaskMs < 100],
    ["first switch to 名称 · A→Z until the order shows", ms(fig.sortMs), "", "< 300 ms", fig.sortMs < 300],
    ["longest task, that sort switch", task(fig.sortTaskMs), "", "< 100 ms", fig.sortTaskMs < 100],
    ["real mouse wheel, longest frame", ms(fig.wheelMs), "", "< 50 ms", fig.wheelMs < 50],
    ["folder rows in the DOM (of all folders)", `${m((r) => r.page.folderRows)} of ${folderShape(count).top * (1 + folderShape(count).sub)}`, "", "as for 30 folders", undefined],
    ["elements: sidebar / whole page", `${m((r) => r.page.sidebarElements)} / ${m((r) => r.page.pageElements)}`, "", "", undefined],
    ["list reply (query_assets)", mb(replyBytes), "", "", undefined],
    ["JS heap after boot", mb(heapBoot), mb(fig.anchorHeap), `≤ 3× reply (${mb(3 * replyBytes)})`, heapBoot <= 3 * replyBytes],
    ["JS heap after the first change (the tag)", mb(heapOne), "", "", undefined],
    ["JS heap after ten changes", `${mb(heapTen)} (${kb(heapTen - heapBoot)} on boot, ${kb(heapTen - heapOne)} on the first)`, "", "no growth", heapTen <= heapBoot * 1.05],
  ];
  if (x) {
    rows.push([
      "real window, exec to cards painted",
      ms(fig.windowMs),
      ratio(fig.windowMs, fig.windowAnchorMs),
      big ? "≤ 1500 ms" : "",
      big ? fig.windowMs <= 1500 : undefined,
    ]);
  }
  console.log(`\n${count} assets, ${fixture.root} (folders in two levels, one picture in three; indexed once in ${fixture.scanMs} ms)`);
  console.log(
    `${RUNS} runs, medians; anchor = the same page or window on an empty data directory, in the same run (for a change: the same change on ${CHANGE_ANCHOR} assets)`,
  );
  console.log(`load average before: ${loadBefore}   after: ${loadAfter}`);
  console.log(table(rows));
  const errors = runs.flatMap((r) => [...r.page.errors, ...r.anchor.errors, ...r.small.errors]);
  if (errors.length) console.log("page errors:\n" + errors.join("\n"));
  return { assets: count, loadBefore, loadAfter, replyBytes, figures: fig, runs };
}

/**
 * One boot of the page or the window on COUNT assets (0: an empty data
 * directory), then exit; "changes": the page's tag attach and favourite on
 * COUNT assets, printed.
 */
async function once(bins, what, count) {
  const fixture = count > 0 ? bigLibraryFixture(count, bins.app) : null;
  if (what === "window") {
    const x = await startXvfb();
    const empty = mkdtempSync(path.join(tmpdir(), "corvane-bench-empty-"));
    try {
      const ms = fixture
        ? await windowBoot(bins.app, x, fixture.dataDir, fixture.trashDir, GRID_REGION)
        : await windowBoot(bins.app, x, empty, empty, FIRST_RUN_REGION);
      console.log(JSON.stringify({ what, count, ms: Math.round(ms) }));
    } finally {
      x.stop();
      rmSync(empty, { recursive: true, force: true });
    }
    return;
  }
  const env = fixture ? { CORVANE_DATA_DIR: fixture.dataDir, CORVANE_TRASH_DIR: fixture.trashDir } : {};
  const bridge = await startBridge({ bin: bins.bridge, env });
  if (what === "changes") {
    try {
      const r = await measurePage(bridge, count, 0, { changesOnly: true });
      console.log(JSON.stringify({ what, count, tag: r.tag, fav: r.fav }));
    } finally {
      await closeBrowser();
      await bridge.stop();
    }
    return;
  }
  try {
    const b = await browser();
    const context = await b.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
    await context.addInitScript(pageProbe);
    const page = await context.newPage();
    await page.goto(bridge.pageUrl);
    await page.waitForFunction(() => window.__bench.paintAt, null, { timeout: 180000, polling: 20 });
    console.log(JSON.stringify({ what, count, ms: Math.round(await page.evaluate(() => window.__bench.paintAt)) }));
    await context.close();
  } finally {
    await closeBrowser();
    await bridge.stop();
  }
}

async function main() {
  const bins = releaseBinaries();
  for (const p of [bins.app, bins.bridge, CHROMIUM]) {
    if (!existsSync(p)) {
      console.log(JSON.stringify({ skipped: `missing ${p}` }));
      return;
    }
  }
  const onceWhat = flag("--once");
  if (onceWhat) return once(bins, onceWhat, Number(args[args.indexOf("--once") + 2] || 0));
  mkdirSync(ARTIFACTS, { recursive: true });
  for (const count of COUNTS) {
    const result = await benchCount(bins, count);
    writeFileSync(path.join(ARTIFACTS, `bench-ui-${count}.json`), JSON.stringify({ ...result, at: new Date().toISOString() }, null, 2) + "\n");
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
