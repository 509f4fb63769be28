// Shared pieces of the browser tests: start the test bridge on a fresh data
// directory, drive Debian's Chromium through playwright-core, generate small
// libraries, and keep screenshots as artefacts.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import { createInterface } from "node:readline";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const BRIDGE = process.env.CORVANE_BRIDGE_BIN || path.join(ROOT, "build", "corvane-bridge");
export const CHROMIUM = process.env.CORVANE_CHROMIUM || "/usr/bin/chromium";
export const ARTIFACTS = process.env.CORVANE_E2E_ARTIFACTS || path.join(ROOT, "build", "e2e-artifacts");

/** Why the browser tests cannot run here, or null when they can. */
export function skipReason() {
  if (!existsSync(BRIDGE)) return `test bridge not built (${BRIDGE})`;
  if (!existsSync(CHROMIUM)) return `no browser at ${CHROMIUM}`;
  return null;
}

const require = createRequire(path.join(ROOT, "ui", "package.json"));

/** Folders made by tempDir, removed when the test process exits. */
const madeDirs = new Set();
process.once("exit", () => {
  for (const dir of madeDirs) rmSync(dir, { recursive: true, force: true });
});

/** A fresh folder under the system's temporary folder, gone when the test process ends. */
export function tempDir(prefix) {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  madeDirs.add(dir);
  return dir;
}

/** Starts the bridge; resolves once it printed its address line. */
export async function startBridge({ args = [], env = {}, bin = BRIDGE } = {}) {
  const dataDir = tempDir("corvane-e2e-data-");
  const trashDir = tempDir("corvane-e2e-trash-");
  const proc = spawn(bin, args, {
    env: { ...process.env, CORVANE_DATA_DIR: dataDir, CORVANE_TRASH_DIR: trashDir, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const lines = createInterface({ input: proc.stdout });
  const first = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("bridge did not start: " + stderr)), 20000);
    lines.once("line", (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    proc.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`bridge exited with ${code}: ${stderr}`));
    });
  });
  const m = /^CORVANE_BRIDGE (http:\/\/127\.0\.0\.1:\d+) (\S+)$/.exec(first);
  if (!m) throw new Error("unexpected bridge line: " + first);
  const [, base, token] = m;
  return {
    base,
    token,
    dataDir,
    pageUrl: `${base}/?token=${encodeURIComponent(token)}`,
    invoke: (name, args = {}) => invokeBridge(base, token, name, args),
    async stop() {
      proc.kill("SIGTERM");
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(trashDir, { recursive: true, force: true });
    },
  };
}

export async function invokeBridge(base, token, name, args = {}) {
  const res = await fetch(`${base}/invoke/${name}`, {
    method: "POST",
    headers: { "X-Corvane-Token": token, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (!body.ok) throw new Error(`${name}: ${body.error}`);
  return body.value;
}

let browserPromise = null;
export function browser() {
  if (!browserPromise) {
    const { chromium } = require("playwright-core");
    browserPromise = chromium.launch({
      executablePath: CHROMIUM,
      args: ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
  }
  return browserPromise;
}

export async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

/** A page at 1440 × 900 with the given stored theme, loaded and past the boot screen. */
export async function openPage(bridge, { theme = "dark" } = {}) {
  const b = await browser();
  const context = await b.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  await context.addInitScript((t) => {
    if (!sessionStorage.getItem("corvane.e2e.seeded")) {
      localStorage.setItem("corvane.ui.v1", JSON.stringify({ theme: t }));
      sessionStorage.setItem("corvane.e2e.seeded", "1");
    }
  }, theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(bridge.pageUrl);
  await page.waitForSelector(".topbar", { timeout: 20000 });
  page.errors = errors;
  page.closeAll = () => context.close();
  return page;
}

/** A bridge holding the library at `root`, added and scanned, and a page showing its grid. */
export async function openLibrary(root) {
  const bridge = await startBridge();
  try {
    await addAndScan(bridge, root);
    const page = await openPage(bridge);
    await page.waitForSelector(".asset-card", { timeout: 20000 });
    return {
      bridge,
      page,
      async close() {
        await page.closeAll();
        await closeBrowser();
        await bridge.stop();
      },
    };
  } catch (e) {
    await bridge.stop();
    throw e;
  }
}

/** Screenshots the page in its theme, switches theme, screenshots again, switches back. */
export async function shotBothThemes(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const first = await page.evaluate(() => document.documentElement.getAttribute("data-theme") || "dark");
  const second = first === "dark" ? "light" : "dark";
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}-${first}.png`) });
  await page.getByLabel("切换深浅主题").click();
  await page.waitForFunction((t) => document.documentElement.getAttribute("data-theme") === t, second);
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}-${second}.png`) });
  await page.getByLabel("切换深浅主题").click();
  await page.waitForFunction((t) => document.documentElement.getAttribute("data-theme") === t, first);
}

// --- generated fixtures -------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

/** An RGB PNG of w × h: a diagonal gradient between two colours. */
export function pngBytes(w, h, [r1, g1, b1], [r2, g2, b2]) {
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + w * 3);
    for (let x = 0; x < w; x++) {
      const t = (x + y) / (w + h);
      row[1 + x * 3] = Math.round(r1 + (r2 - r1) * t);
      row[2 + x * 3] = Math.round(g1 + (g2 - g1) * t);
      row[3 + x * 3] = Math.round(b1 + (b2 - b1) * t);
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const PALETTE = [
  [224, 82, 77], [239, 138, 60], [227, 201, 59], [87, 168, 90], [58, 179, 176], [74, 127, 224],
  [154, 95, 214], [227, 127, 178], [139, 94, 60], [40, 40, 44], [142, 142, 147], [242, 242, 244],
];

/** A small library: images in two folders (some named with "海边"), notes and a document. */
export function makeLibrary(name = "素材样例") {
  const root = path.join(tempDir("corvane-e2e-lib-"), name);
  const files = [];
  const put = (rel, bytes) => {
    const abs = path.join(root, rel);
    mkdirSync(path.dirname(abs), { recursive: true });
    writeFileSync(abs, bytes);
    files.push(rel);
  };
  for (let i = 0; i < 18; i++) {
    const a = PALETTE[i % PALETTE.length];
    const b = PALETTE[(i * 5 + 3) % PALETTE.length];
    const folder = i < 9 ? "旅行" : "项目";
    const label = i % 3 === 0 ? `海边-${i}` : `photo-${i}`;
    put(`${folder}/${label}.png`, pngBytes(160 + (i % 4) * 40, 120 + (i % 3) * 30, a, b));
  }
  put("说明.txt", Buffer.from("Corvane e2e sample\n"));
  put("notes/会议记录.md", Buffer.from("# 会议记录\n"));
  put("notes/todo.txt", Buffer.from("todo\n"));
  return { root, files, imageCount: 18, total: files.length };
}

/** Adds the library through the backend and scans it; the page then reloads to show it. */
export async function addAndScan(bridge, root) {
  const lib = await bridge.invoke("add_library", { path: root });
  await bridge.invoke("scan_library", { libraryId: lib.id });
  return lib;
}

/** A one-page PDF of w × h points with a heading near its top edge. */
export function pdfBytes(heading, w = 595, h = 842) {
  const content = `BT /F1 28 Tf 40 ${h - 60} Td (${heading}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>`,
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}
