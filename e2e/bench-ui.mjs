// Measures the interface on a large library, Release build, in one run:
// first card after navigation, main-thread tasks during boot, a favourite
// toggle (click to visible star, and the reload behind it), sort switches,
// frames while scrolling, and the real window's boot under Xvfb.
// A measurement, not a test: run it by hand with
//   node e2e/bench-ui.mjs [assetCount] [--no-window]
// It prints a table of measured value against target with the load average
// and writes the figures as JSON to the artefacts folder.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ARTIFACTS, CHROMIUM, browser, closeBrowser, startBridge } from "./support/harness.mjs";
import { bigLibraryFixture, loadAverage, measureScroll, releaseBinaries } from "./support/bigLibrary.mjs";

const args = process.argv.slice(2);
const COUNT = Number(args.find((a) => /^\d+$/.test(a)) || 100000);
const WITH_WINDOW = !args.includes("--no-window");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Installed before any page script: long tasks from the start, command
// replies by name, and the moment the first card is painted.
function pageProbe() {
  const bench = (window.__bench = { tasks: [], pending: 0, lastReplyAt: 0, paintAt: 0 });
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) bench.tasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
  } catch {}
  const orig = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    bench.pending++;
    try {
      const res = await orig(input, init);
      await res.clone().arrayBuffer();
      return res;
    } finally {
      bench.pending--;
      bench.lastReplyAt = performance.now();
    }
  };
  const obs = new MutationObserver(() => {
    if (!bench.paintAt && document.querySelector(".asset-card")) {
      obs.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => (bench.paintAt = performance.now())));
    }
  });
  document.addEventListener("DOMContentLoaded", () => obs.observe(document.body, { childList: true, subtree: true }));
}

/** Waits until no command is in flight and no long task ran for `quietMs`; answers when the last one ended. */
function settle(page, quietMs = 600) {
  return page.evaluate(async (quiet) => {
    const b = window.__bench;
    const lastTaskEnd = () => b.tasks.reduce((m, [s, d]) => Math.max(m, s + d), 0);
    for (;;) {
      await new Promise((r) => setTimeout(r, 50));
      const now = performance.now();
      if (b.pending === 0 && now - b.lastReplyAt > quiet && now - lastTaskEnd() > quiet) return Math.max(b.lastReplyAt, lastTaskEnd());
    }
  }, quietMs);
}

const longestTask = (page, from, to) =>
  page.evaluate(
    ([a, z]) => window.__bench.tasks.filter(([s]) => s >= a && s <= z).reduce((m, [, d]) => Math.max(m, d), 0),
    [from, to],
  );

/** Clicks the first card's star; answers click-to-visible-star and the moment of the click. */
async function toggleFirstFavourite(page) {
  await page.hover(".asset-card");
  await page.waitForSelector(".asset-card .quick-btn");
  return page.evaluate(async () => {
    const card = document.querySelector(".asset-card");
    const id = card.dataset.id;
    const want = !card.classList.contains("fav");
    const shown = () => document.querySelector(`.asset-card[data-id="${id}"]`)?.classList.contains("fav") === want;
    // The click runs in a task of its own, so its work shows as tasks after t0.
    const t0 = performance.now();
    setTimeout(() => card.querySelector(".quick-btn").click(), 0);
    await new Promise((resolve) => {
      const check = () => {
        if (!shown()) return false;
        requestAnimationFrame(() => requestAnimationFrame(resolve));
        return true;
      };
      const mo = new MutationObserver(() => check() && mo.disconnect());
      mo.observe(document.body, { subtree: true, attributes: true, childList: true });
    });
    return { starMs: performance.now() - t0, t0, favourite: want };
  });
}

/** Chooses a sort; answers until the first card shows the new order, and the moment of the choice. */
function switchSort(page, value) {
  return page.evaluate(async (v) => {
    const sel = document.querySelector(".sort-select");
    const before = document.querySelector(".asset-card")?.dataset.id;
    const t0 = performance.now();
    setTimeout(() => {
      sel.value = v;
      sel.dispatchEvent(new Event("change", { bubbles: true }));
    }, 0);
    await new Promise((resolve) => {
      const tick = () => {
        const now = document.querySelector(".asset-card")?.dataset.id;
        if (now !== before || performance.now() - t0 > 10000) requestAnimationFrame(() => requestAnimationFrame(resolve));
        else setTimeout(tick, 5);
      };
      tick();
    });
    return { shownMs: performance.now() - t0, t0 };
  }, value);
}

async function measurePage(bridge) {
  const b = await browser();
  const context = await b.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  await context.addInitScript(pageProbe);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(bridge.pageUrl);
  await page.waitForFunction(() => window.__bench.paintAt, null, { timeout: 180000, polling: 20 });
  const firstCardMs = await page.evaluate(() => window.__bench.paintAt);
  const bootEnd = await settle(page);
  const bootTaskMs = await longestTask(page, 0, bootEnd);
  const bootTasks = await page.evaluate((end) => window.__bench.tasks.filter(([s]) => s <= end).map(([s, d]) => [Math.round(s), Math.round(d)]), bootEnd);
  const shown = await page.evaluate(() => Number(document.querySelector(".tb-count b")?.textContent));

  const fav = [];
  for (let i = 0; i < 2; i++) {
    const r = await toggleFirstFavourite(page);
    const end = await settle(page);
    fav.push({ ...r, reloadMs: end - r.t0, taskMs: await longestTask(page, r.t0, end) });
  }

  const sorts = [];
  for (const v of ["name:asc", "size:desc", "name:desc", "mtime:desc"]) {
    const r = await switchSort(page, v);
    const end = await settle(page, 300);
    sorts.push({ sort: v, shownMs: r.shownMs, taskMs: await longestTask(page, r.t0, end) });
  }

  const scroll = await measureScroll(page);
  await context.close();
  return { shown, firstCardMs, bootTaskMs, bootTasks, fav, sorts, scroll, errors };
}

// --- the real window -------------------------------------------------------

async function startXvfb() {
  const display = 90 + (process.pid % 9);
  const proc = spawn("Xvfb", [`:${display}`, "-screen", "0", "1440x900x24", "-nolisten", "tcp"], { stdio: "ignore" });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${display}`); i++) await sleep(50);
  return { display: `:${display}`, stop: () => proc.kill("SIGTERM") };
}

/**
 * Starts the window on a data directory and waits for the page's boot report
 * (the line it appends to diagnostics/startup.jsonl); answers exec to that line.
 */
async function windowBoot(appBin, display, dataDir, trashDir) {
  const log = path.join(dataDir, "diagnostics", "startup.jsonl");
  const sizeBefore = existsSync(log) ? statSync(log).size : 0;
  const t0 = performance.now();
  const proc = spawn(appBin, [], {
    env: { ...process.env, DISPLAY: display, CORVANE_DATA_DIR: dataDir, CORVANE_TRASH_DIR: trashDir },
    stdio: "ignore",
    detached: true,
  });
  try {
    for (;;) {
      if (existsSync(log) && statSync(log).size > sizeBefore) break;
      if (proc.exitCode !== null) throw new Error(`window exited with ${proc.exitCode}`);
      if (performance.now() - t0 > 60000) throw new Error("window did not boot within 60 s");
      await sleep(10);
    }
    const wallMs = performance.now() - t0;
    const line = readFileSync(log, "utf8").slice(sizeBefore).trim().split("\n")[0];
    return { wallMs, startupMs: JSON.parse(line).startup_ms };
  } finally {
    try {
      process.kill(-proc.pid, "SIGTERM");
    } catch {}
    await new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once("exit", r)));
  }
}

async function measureWindow(appBin, fixture) {
  const x = await startXvfb();
  const empty = mkdtempSync(path.join(tmpdir(), "corvane-bench-empty-"));
  try {
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const runs = async (dataDir, trashDir) => {
      const out = [];
      for (let i = 0; i < 3; i++) out.push((await windowBoot(appBin, x.display, dataDir, trashDir)).wallMs);
      return median(out);
    };
    const emptyMs = await runs(empty, empty);
    const libraryMs = await runs(fixture.dataDir, fixture.trashDir);
    return { emptyMs, libraryMs };
  } finally {
    x.stop();
    rmSync(empty, { recursive: true, force: true });
  }
}

// --- report ----------------------------------------------------------------

function table(rows) {
  const w = [0, 0, 0];
  const cells = rows.map(([name, value, target, ok]) => [name, value, target, ok === undefined ? "" : ok ? "ok" : "MISSED"]);
  for (const c of cells) for (let i = 0; i < 3; i++) w[i] = Math.max(w[i], c[i].length);
  return cells.map((c) => `${c[0].padEnd(w[0])}  ${c[1].padStart(w[1])}  ${c[2].padEnd(w[2])}  ${c[3]}`).join("\n");
}

async function main() {
  const bins = releaseBinaries();
  for (const p of [bins.app, bins.bridge, CHROMIUM]) {
    if (!existsSync(p)) {
      console.log(JSON.stringify({ skipped: `missing ${p}` }));
      return;
    }
  }
  const loadBefore = loadAverage();
  const fixture = bigLibraryFixture(COUNT, bins.app);
  const bridge = await startBridge({
    bin: bins.bridge,
    env: { CORVANE_DATA_DIR: fixture.dataDir, CORVANE_TRASH_DIR: fixture.trashDir },
  });
  let page;
  try {
    page = await measurePage(bridge);
  } finally {
    await closeBrowser();
    await bridge.stop();
  }
  const win = WITH_WINDOW ? await measureWindow(bins.app, fixture) : null;
  const loadAfter = loadAverage();

  const ms = (v) => `${Math.round(v)} ms`;
  // The browser reports tasks from 50 ms on; none at all reads as below that.
  const task = (v) => (v > 0 ? ms(v) : "none > 50 ms");
  const maxOf = (xs) => Math.max(...xs);
  const firstCardTarget = COUNT > 150000 ? 3000 : 1000;
  const sortTask = maxOf(page.sorts.map((s) => s.taskMs));
  const rows = [
    ["assets shown", String(page.shown), String(COUNT), page.shown === COUNT],
    ["first card after navigation", ms(page.firstCardMs), `< ${firstCardTarget} ms`, page.firstCardMs < firstCardTarget],
    ["longest task, boot", task(page.bootTaskMs), "< 100 ms", page.bootTaskMs < 100],
    ...page.fav.map((f, i) => [
      `favourite ${i + 1} (${f.favourite ? "on" : "off"}): click to star`, ms(f.starMs), "< 400 ms", f.starMs < 400,
    ]),
    ...page.fav.map((f, i) => [`favourite ${i + 1}: whole reload`, ms(f.reloadMs), "", undefined]),
    ["longest task, reload", task(maxOf(page.fav.map((f) => f.taskMs))), "< 100 ms", maxOf(page.fav.map((f) => f.taskMs)) < 100],
    ...page.sorts.map((s) => [`sort ${s.sort}: shown`, ms(s.shownMs), "", undefined]),
    ["longest task, sort switches", task(sortTask), "< 100 ms", sortTask < 100],
    ["longest frame, wheel", ms(page.scroll.wheel.maxMs), "< 50 ms", page.scroll.wheel.maxMs < 50],
    ["longest frame, fling", ms(page.scroll.fling.maxMs), "< 50 ms", page.scroll.fling.maxMs < 50],
    ["longest frame, jumps", ms(page.scroll.jumps.maxMs), "< 50 ms", page.scroll.jumps.maxMs < 50],
  ];
  if (win) {
    rows.push(["window boot, empty data dir (anchor)", ms(win.emptyMs), "", undefined]);
    rows.push([`window boot, ${COUNT} assets`, ms(win.libraryMs), "< 1500 ms", win.libraryMs < 1500]);
    rows.push(["window boot ratio to anchor", (win.libraryMs / win.emptyMs).toFixed(2), "", undefined]);
  }
  console.log(`corvane interface benchmark, ${COUNT} assets (fixture scan ${fixture.scanMs} ms, once)`);
  console.log(`load average before: ${loadBefore}   after: ${loadAfter}`);
  console.log(table(rows));
  if (page.errors.length) console.log("page errors:\n" + page.errors.join("\n"));
  mkdirSync(ARTIFACTS, { recursive: true });
  const result = { assets: COUNT, loadBefore, loadAfter, page, window: win, at: new Date().toISOString() };
  writeFileSync(path.join(ARTIFACTS, `bench-ui-${COUNT}.json`), JSON.stringify(result, null, 2) + "\n");
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
