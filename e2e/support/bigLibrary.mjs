// Large generated libraries and frame measurements for the interface
// benchmarks (e2e/bench-*.mjs), made like a real library: folders in two
// levels (1,000 at 100,000 files, 3,000 at 300,000), one real picture in
// three so thumbnails render, the rest notes, documents and code.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ROOT, pngBytes } from "./harness.mjs";

const PALETTE = [
  [224, 82, 77], [239, 138, 60], [227, 201, 59], [87, 168, 90], [58, 179, 176], [74, 127, 224],
  [154, 95, 214], [227, 127, 178], [139, 94, 60], [40, 40, 44], [142, 142, 147], [242, 242, 244],
];
const WORDS = ["海边", "photo", "城市", "banner", "人像", "sketch", "夜景", "icon", "山川", "poster", "花卉", "mockup"];
const OTHER = [
  ["txt", (i) => `notes ${i}\n`],
  ["md", (i) => `# 文档 ${i}\n\n正文\n`],
  ["json", (i) => JSON.stringify({ id: i, name: `item-${i}` }) + "\n"],
  ["js", (i) => `export const value${i} = ${i};\n`],
  ["csv", (i) => `id,value\n${i},${i * 3}\n`],
];

/** Top-level folders and subfolders per top-level folder: 1,000 folders per 100,000 files. */
export function folderShape(count) {
  const folders = Math.max(10, Math.round(count / 100));
  const top = Math.max(2, Math.round(Math.sqrt(folders) * 1.1));
  return { top, sub: Math.max(1, Math.round((folders - top) / top)) };
}

/** Writes `count` files below root in two levels of folders; one in three is a real PNG. */
export function writeBigLibrary(root, count) {
  const { top, sub } = folderShape(count);
  const leaves = [];
  for (let t = 0; t < top; t++) {
    const name = `${WORDS[t % WORDS.length]}-${String(t).padStart(3, "0")}`;
    for (let s = 0; s < sub; s++) {
      const dir = path.join(root, name, `${s % 2 ? "拍摄" : "set"}-${String(s).padStart(3, "0")}`);
      mkdirSync(dir, { recursive: true });
      leaves.push(dir);
    }
  }
  // A few dozen distinct pictures of varied sizes, reused: real to decode, cheap to write.
  const pictures = Array.from({ length: 48 }, (_, i) =>
    pngBytes(96 + (i % 6) * 32, 72 + (i % 4) * 24, PALETTE[i % PALETTE.length], PALETTE[(i * 5 + 3) % PALETTE.length]),
  );
  const epoch = Date.UTC(2024, 0, 1) / 1000;
  for (let i = 0; i < count; i++) {
    const dir = leaves[(i * 7919) % leaves.length];
    const word = WORDS[(i * 31) % WORDS.length];
    let file;
    if (i % 3 === 0) {
      file = path.join(dir, `${word}-${i}.png`);
      writeFileSync(file, pictures[i % pictures.length]);
    } else {
      const [ext, body] = OTHER[i % OTHER.length];
      file = path.join(dir, `${word}-${i}.${ext}`);
      writeFileSync(file, body(i));
    }
    const t = epoch + ((i * 104729) % (730 * 86400));
    utimesSync(file, t, t);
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
  const base = path.join(process.env.CORVANE_BENCH_DIR || path.join(tmpdir(), "corvane-ui-bench-real"), String(count));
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
