// Large generated libraries and frame measurements for the interface
// benchmarks (e2e/bench-*.mjs): tiny files, one image in fifty.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ROOT, pngBytes } from "./harness.mjs";

/** Writes `count` files in 200 folders below root. */
export function writeBigLibrary(root, count) {
  const png = pngBytes(64, 48, [74, 127, 224], [200, 245, 66]);
  for (let i = 0; i < count; i++) {
    const dir = path.join(root, `d${i % 200}`);
    if (i < 200) mkdirSync(dir, { recursive: true });
    const img = i % 50 === 0;
    writeFileSync(path.join(dir, `file-${i}.${img ? "png" : "txt"}`), img ? png : `asset ${i}\n`);
  }
  return root;
}

/** The Release build's executables, unless the environment names others. */
export function releaseBinaries() {
  const dir = path.join(ROOT, "build-rel");
  return {
    app: process.env.CORVANE_APP_BIN || path.join(dir, "corvane"),
    bridge: process.env.CORVANE_BRIDGE_BIN || path.join(dir, "corvane-bridge"),
  };
}

/**
 * A data directory whose active library holds `count` generated files,
 * indexed once by the application's own --add-library mode and reused by
 * later runs (under $CORVANE_BENCH_DIR, default the system temp folder).
 */
export function bigLibraryFixture(count, appBin) {
  const base = path.join(process.env.CORVANE_BENCH_DIR || path.join(tmpdir(), "corvane-ui-bench"), String(count));
  const dataDir = path.join(base, "data");
  const trashDir = path.join(base, "trash");
  const stamp = path.join(base, "ready.json");
  if (existsSync(stamp)) return { dataDir, trashDir, ...JSON.parse(readFileSync(stamp, "utf8")) };
  rmSync(base, { recursive: true, force: true });
  const root = writeBigLibrary(path.join(base, "大库"), count);
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(trashDir, { recursive: true });
  const t0 = performance.now();
  const r = spawnSync(appBin, ["--add-library", root], {
    env: { ...process.env, CORVANE_DATA_DIR: dataDir, CORVANE_TRASH_DIR: trashDir },
    encoding: "utf8",
    maxBuffer: 1 << 26,
  });
  if (r.status !== 0) throw new Error(`--add-library failed (${r.status}): ${r.stdout}${r.stderr}`);
  const info = { root, count, scanMs: Math.round(performance.now() - t0) };
  writeFileSync(stamp, JSON.stringify(info));
  return { dataDir, trashDir, ...info };
}

/**
 * Runs in the page: frame lengths while the content area scrolls by wheel
 * steps, flings and random jumps; the longest frame of the three.
 */
export function measureScroll(page) {
  return page.evaluate(async () => {
    const sc = document.querySelector(".content-area");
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
    sc.scrollTop = 0;
    return {
      idle,
      wheel,
      fling,
      jumps,
      maxFrameMs: Math.max(wheel.maxMs, fling.maxMs, jumps.maxMs),
      cardsInDom: document.querySelectorAll(".asset-card").length,
    };
  });
}

export function loadAverage() {
  try {
    return readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  } catch {
    return "n/a";
  }
}
