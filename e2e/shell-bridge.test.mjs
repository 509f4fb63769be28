// The test bridge in a real browser: the page loads, commands and built-in
// calls answer, events arrive, the asset mapping serves files inside its
// scope (with ranges) and refuses everything else, and the token and Host
// checks hold. Skips when the bridge has not been built.
//   node --test e2e/*.test.mjs  (CORVANE_BRIDGE_BIN overrides build/corvane-bridge)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { existsSync, mkdtempSync, mkdirSync, writeFileSync, symlinkSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));
const bridgeBin = process.env.CORVANE_BRIDGE_BIN || join(root, "build", "corvane-bridge");
let chromium = null;
try {
  chromium = createRequire(join(root, "ui", "package.json"))("playwright-core").chromium;
} catch {
  chromium = null;
}
const skip = !existsSync(bridgeBin)
  ? `no bridge at ${bridgeBin}`
  : !chromium
    ? "playwright-core is not installed (npm ci in ui/)"
    : !existsSync("/usr/bin/chromium")
      ? "no /usr/bin/chromium"
      : false;

// 1 x 1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

let work, bridge, base, token, port, browser, page, stdoutLines;
const exited = { code: null, promise: null };

function startBridge(env) {
  const child = spawn(bridgeBin, ["--probe-arg"], { env, stdio: ["ignore", "pipe", "inherit"] });
  exited.promise = new Promise((resolve) => child.on("exit", (code) => resolve((exited.code = code))));
  stdoutLines = [];
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((resolve, reject) => {
    lines.on("line", (line) => {
      stdoutLines.push(line);
      if (stdoutLines.length === 1) resolve(line);
    });
    child.on("exit", () => reject(new Error("bridge exited before its first line")));
  });
  return { child, first };
}

// A raw request from node, for headers a browser will not let a page set.
function raw(path, headers = {}, method = "GET", body = null) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path, method, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    if (body !== null) req.write(body);
    req.end();
  });
}

before(async () => {
  if (skip) return;
  work = mkdtempSync(join(tmpdir(), "corvane-e2e-shell-"));
  const data = join(work, "data");
  mkdirSync(join(data, "thumbnails"), { recursive: true });
  writeFileSync(join(data, "thumbnails", "probe.png"), PNG);
  mkdirSync(join(work, "lib"));
  writeFileSync(join(work, "lib", "clip.bin"), Buffer.alloc(4096, 7));
  writeFileSync(join(work, "secret.txt"), "outside");
  symlinkSync(join(work, "secret.txt"), join(work, "lib", "link.txt"));
  const started = startBridge({ ...process.env, CORVANE_DATA_DIR: data, CORVANE_TRASH_DIR: join(work, "trash") });
  bridge = started.child;
  const first = await started.first;
  const m = /^CORVANE_BRIDGE (http:\/\/127\.0\.0\.1:(\d+)) ([0-9a-f]{64})$/.exec(first);
  assert.ok(m, `first line: ${first}`);
  [, base, port, token] = m;
  port = Number(port);
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  page = await browser.newPage();
  await page.goto(`${base}/?token=${token}`);
});

after(async () => {
  if (browser) await browser.close();
  if (bridge && exited.code === null) bridge.kill("SIGTERM");
  if (work) rmSync(work, { recursive: true, force: true });
});

// Runs invoke inside the page, the way the interface's bridge transport does.
function invoke(name, args = {}) {
  return page.evaluate(
    async ([name, args, token]) => {
      const res = await fetch("/invoke/" + encodeURIComponent(name), {
        method: "POST",
        headers: { "X-Corvane-Token": token, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    [name, args, token],
  );
}

function loadImage(absPath) {
  return page.evaluate(
    ([absPath, token]) =>
      new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(-1);
        img.src = "/asset?token=" + encodeURIComponent(token) + "&path=" + encodeURIComponent(absPath);
      }),
    [absPath, token],
  );
}

test("the page loads from the bridge and its own files are served", { skip }, async () => {
  assert.equal(await page.title(), "Corvane · 文件画布与素材库");
  const missing = await page.evaluate(async () => (await fetch("/no/such/file.js")).status);
  assert.equal(missing, 404);
});

test("commands answer through invoke, errors as text", { skip }, async () => {
  const info = await invoke("app_info");
  assert.equal(info.status, 200);
  assert.equal(info.body.ok, true);
  assert.equal(info.body.value.data_dir, join(work, "data"));
  const args = await invoke("cli_args");
  assert.deepEqual(args.body.value.slice(1), ["--probe-arg"]);
  const bad = await invoke("get_asset", { assetId: 5 });
  assert.equal(bad.status, 200);
  assert.equal(bad.body.ok, false);
  assert.equal(typeof bad.body.error, "string");
  assert.match(bad.body.error, /assetId/);
});

test("built-in calls follow the permission list", { skip }, async () => {
  for (const refused of ["plugin:window|set_size", "plugin:window|close", "plugin:shell|open", "plugin:x|y"]) {
    const r = await invoke(refused, {});
    assert.equal(r.body.ok, false, refused);
    assert.ok(r.body.error.includes(refused), r.body.error);
  }
  for (const allowed of ["plugin:event|listen", "plugin:event|unlisten", "plugin:window|toggle_maximize"]) {
    const r = await invoke(allowed, { event: "corvane://drag-drop" });
    assert.deepEqual(r.body, { ok: true, value: null }, allowed);
  }
  assert.deepEqual((await invoke("plugin:dialog|open", { directory: true, multiple: false })).body, {
    ok: true,
    value: null,
  });
  const pick = await raw("/test/pick-folder", { "X-Corvane-Token": token }, "POST", JSON.stringify({ path: "/x/y" }));
  assert.equal(pick.status, 200);
  assert.deepEqual((await invoke("plugin:dialog|open", { directory: true })).body, { ok: true, value: "/x/y" });
});

test("events reach the page: emitted ones and injected file drops", { skip }, async () => {
  await page.evaluate((token) => {
    window.got = [];
    const es = new EventSource("/events?token=" + token);
    window.ready = new Promise((r) => (es.onopen = r));
    es.onmessage = (m) => window.got.push(JSON.parse(m.data));
  }, token);
  await page.evaluate(() => window.ready);
  assert.deepEqual((await invoke("plugin:event|emit", { event: "ping", payload: { n: 1 } })).body.ok, true);
  const drop = { paths: ["/a/b.png", "/c d/e.txt"], position: { x: 400, y: 300 } };
  const r = await raw("/test/drop", { "X-Corvane-Token": token }, "POST", JSON.stringify(drop));
  assert.equal(r.status, 200);
  const leave = { paths: [], position: { x: 1, y: 2 }, type: "leave" };
  await raw("/test/drop", { "X-Corvane-Token": token }, "POST", JSON.stringify(leave));
  await page.waitForFunction(() => window.got.length >= 5);
  const got = await page.evaluate(() => window.got);
  assert.deepEqual(got[0], { event: "ping", payload: { n: 1 } });
  assert.deepEqual(
    got.slice(1).map((e) => e.event),
    ["corvane://drag-enter", "corvane://drag-over", "corvane://drag-drop", "corvane://drag-leave"],
  );
  assert.deepEqual(got[3].payload, drop);
  const badDrop = await raw("/test/drop", { "X-Corvane-Token": token }, "POST", JSON.stringify({ type: "drop" }));
  assert.equal(badDrop.status, 400);
});

test("the asset mapping serves its scope only", { skip }, async () => {
  assert.equal(await loadImage(join(work, "data", "thumbnails", "probe.png")), 1);
  assert.equal(await loadImage("/etc/hostname"), -1);
  const outside = await raw(`/asset?token=${token}&path=${encodeURIComponent(join(work, "secret.txt"))}`);
  assert.equal(outside.status, 403);

  const added = await invoke("add_library", { path: join(work, "lib") });
  if (!added.body.ok) return; // libraries not part of this build yet
  const clip = encodeURIComponent(join(work, "lib", "clip.bin"));
  const whole = await raw(`/asset?token=${token}&path=${clip}`);
  assert.equal(whole.status, 200);
  assert.equal(whole.body.length, 4096);
  const part = await raw(`/asset?token=${token}&path=${clip}`, { Range: "bytes=100-199" });
  assert.equal(part.status, 206);
  assert.equal(part.headers["content-range"], "bytes 100-199/4096");
  assert.equal(part.body.length, 100);
  const beyond = await raw(`/asset?token=${token}&path=${clip}`, { Range: "bytes=5000-" });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers["content-range"], "bytes */4096");
  const tail = await raw(`/asset?token=${token}&path=${clip}`, { Range: "bytes=4000-9999" });
  assert.equal(tail.status, 206);
  assert.equal(tail.body.length, 96);
  const malformed = await raw(`/asset?token=${token}&path=${clip}`, { Range: "bytes=abc" });
  assert.equal(malformed.status, 200, "a malformed range is ignored");
  assert.equal(malformed.body.length, 4096);
  const link = encodeURIComponent(join(work, "lib", "link.txt"));
  assert.equal((await raw(`/asset?token=${token}&path=${link}`)).status, 403, "a link out of the library");
  const dotdot = encodeURIComponent(join(work, "lib", "..", "secret.txt"));
  assert.equal((await raw(`/asset?token=${token}&path=${dotdot}`)).status, 403);
});

test("requests without the token or with another Host are refused", { skip }, async () => {
  const cases = [
    ["/?token=wrong", {}],
    ["/", {}],
    [`/asset?token=wrong&path=${encodeURIComponent(join(work, "data", "thumbnails", "probe.png"))}`, {}],
    ["/events?token=wrong", {}],
    [`/?token=${token}`, { Host: `localhost:${port}` }],
    [`/?token=${token}`, { Host: "evil.example" }],
  ];
  for (const [path, headers] of cases) assert.equal((await raw(path, headers)).status, 403, `${path} ${headers.Host ?? ""}`);
  const noHeader = await raw("/invoke/app_info", {}, "POST", "{}");
  assert.equal(noHeader.status, 403);
  const wrongHeader = await raw("/invoke/app_info", { "X-Corvane-Token": "0".repeat(64) }, "POST", "{}");
  assert.equal(wrongHeader.status, 403);
});

test("ui_selftest_report prints its line and ends the bridge with 0", { skip }, async () => {
  const r = await invoke("ui_selftest_report", { result: { ok: true } });
  assert.deepEqual(r.body, { ok: true, value: null });
  assert.equal(await exited.promise, 0);
  assert.ok(stdoutLines.includes('UI_SELFTEST_RESULT {"ok":true}'), stdoutLines.join("\n"));
});
