const handler = window.webkit.messageHandlers.corvane;
const invoke = async (cmd, args = {}) => JSON.parse(await handler.postMessage({ cmd, args }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const failures = [];
const check = (name, ok, detail) => {
  if (!ok) failures.push(name + (detail === undefined ? "" : ": " + JSON.stringify(detail)));
};

const events = [];
window.__corvaneEvent = (name, payload) => events.push({ name, payload });

async function rejects(cmd, args) {
  try {
    await invoke(cmd, args);
    return null;
  } catch (e) {
    return e instanceof Error ? e.message : "not an Error: " + String(e);
  }
}

function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve(-1);
    img.src = src;
  });
}

async function firstLoad() {
  const info = await invoke("app_info");
  check("app_info data_dir", typeof info.data_dir === "string" && info.data_dir.length > 0, info);
  check("inline script blocked by the policy", window.inlineRan !== true);
  check("first paint dark without a stored theme", window.firstPaint.theme === null, window.firstPaint);

  check("listen allowed", (await rejects("plugin:event|listen", { event: "window-check-ping" })) === null);
  await invoke("window_check_emit");
  for (let i = 0; i < 50 && !events.some((e) => e.name === "window-check-ping"); i++) await sleep(20);
  const ping = events.find((e) => e.name === "window-check-ping");
  check("event from the command thread", ping && ping.payload.from === "command-thread", events);

  const refused = await rejects("plugin:window|set_size", { width: 10, height: 10 });
  check("set_size refused", refused !== null && refused.includes("plugin:window|set_size"), refused);
  const badArg = await rejects("get_asset", { assetId: 5 });
  check("argument error text", typeof badArg === "string" && badArg.includes("assetId"), badArg);
  const unknown = await rejects("no_such_command", {});
  check("unknown command", unknown !== null && unknown.includes("no_such_command"), unknown);

  const base = window.__CORVANE__ && window.__CORVANE__.assetBase;
  check("asset base", typeof base === "string" && base.startsWith("http://127.0.0.1:"), base);
  const inside = await loadImage(base + encodeURIComponent(info.data_dir + "/thumbnails/probe.png"));
  check("asset inside the scope loads", inside === 1, inside);
  const outside = await loadImage(base + encodeURIComponent("/etc/hostname"));
  check("asset outside the scope refused", outside === -1, outside);

  const seeked = await new Promise((resolve) => {
    const v = document.createElement("video");
    v.muted = true;
    v.onloadedmetadata = () => (v.currentTime = 2.5);
    v.onseeked = () => resolve(v.currentTime);
    v.onerror = () => resolve("error " + (v.error && v.error.code));
    setTimeout(() => resolve("timeout"), 5000);
    v.src = base + encodeURIComponent(info.data_dir + "/thumbnails/clip.mp4");
  });
  check("video plays and seeks through the asset mapping", seeked === 2.5, seeked);

  const before = location.href;
  location.href = "file:///etc/hostname";
  await sleep(300);
  check("navigation away blocked", location.href === before, location.href);

  const dropped = info.data_dir + "/thumbnails/probe.png";
  events.length = 0;
  await invoke("window_check_drag_in", { path: dropped });
  for (let i = 0; i < 100 && !events.some((e) => e.name === "corvane://drag-drop"); i++) await sleep(20);
  const names = events.map((e) => e.name).filter((n) => n.startsWith("corvane://"));
  const drop = events.find((e) => e.name === "corvane://drag-drop");
  check("drag enter first", names[0] === "corvane://drag-enter", names);
  check("drag over while moving", names.includes("corvane://drag-over"), names);
  check("drop with the path", drop && JSON.stringify(drop.payload.paths) === JSON.stringify([dropped]), drop);
  check("drop position in physical pixels", drop && drop.payload.position.x === 700 * devicePixelRatio &&
    drop.payload.position.y === 400 * devicePixelRatio, drop && drop.payload.position);
  check("no leave after the drop", names.indexOf("corvane://drag-leave") === -1, names);
  check("drop did not navigate", location.href.startsWith("corvane://app/"), location.href);

  // The page's own drag and drop stays with the page.
  const item = document.createElement("div");
  item.draggable = true;
  item.style.cssText = "position:fixed;left:100px;top:100px;width:100px;height:100px;background:#555";
  item.addEventListener("dragstart", (e) => {
    e.dataTransfer.setData("text/plain", "card-1");
    e.dataTransfer.setData("text/uri-list", "file:///tmp/card-1.png");  // offered like a file drag
  });
  const zone = document.createElement("div");
  zone.style.cssText = "position:fixed;left:300px;top:300px;width:200px;height:200px;background:#777";
  let zoneGot = null;
  zone.addEventListener("dragover", (e) => e.preventDefault());
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    zoneGot = [...e.dataTransfer.types];
  });
  document.body.append(item, zone);
  // The pointer presses where the item is drawn: let a frame show it first.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  events.length = 0;
  await invoke("window_check_drag_within");
  for (let i = 0; i < 150 && zoneGot === null; i++) await sleep(20);
  check("in-page drop reaches the page", Array.isArray(zoneGot) && zoneGot.length > 0, zoneGot);
  check("in-page drag is no file drop", !events.some((e) => e.name.startsWith("corvane://")), events);
  item.remove();
  zone.remove();

  // Drag-out: the page starts a native drag of a file on a mouse press; the
  // other window receives it as a text/uri-list.
  const handle = document.createElement("div");
  handle.style.cssText = "position:fixed;left:100px;top:100px;width:100px;height:100px;background:#955;user-select:none";
  let started = null;
  handle.addEventListener("mousedown", () => {
    invoke("plugin:drag|start_drag", {
      item: [dropped],
      image: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
      options: { mode: "Copy" },
    }).then((r) => (started = r === null ? "ok" : r), (e) => (started = "error: " + e.message));
  });
  document.body.append(handle);
  events.length = 0;
  const received = await invoke("window_check_drag_out");
  check("drag-out started", started === "ok", started);
  check("drag-out delivers the file", received.includes(encodeURI(dropped)), received);
  handle.remove();
  const refusedDrag = await rejects("plugin:drag|start_drag", { item: ["/etc/hostname"], image: "", options: {} });
  check("drag-out outside the scope refused", refusedDrag !== null, refusedDrag);

  // The folder picker answers the chosen folder, or null when cancelled.
  const folder = info.data_dir + "/thumbnails";
  for (const [answer, expected] of [[folder, folder], [null, null]]) {
    const picking = invoke("plugin:dialog|open", { directory: true, multiple: false, title: "选择素材文件夹" });
    await sleep(500);
    await invoke("window_check_answer_dialog", answer === null ? {} : { path: answer });
    const picked = await Promise.race([picking, sleep(4000).then(() => "timeout")]);
    check("folder picker answers " + String(expected), picked === expected, picked);
  }

  // No icon theme here knows the application's icon: the window shows its own copy.
  const icon = await invoke("window_check_icon");
  check("window icon from the executable", icon.name === null && JSON.stringify(icon.sizes) === JSON.stringify(["16x16", "32x32", "48x48", "64x64", "128x128"]), icon);

  check("initial size", window.innerWidth === 1440 && window.innerHeight === 900, [innerWidth, innerHeight]);
  await invoke("window_check_shrink");
  await sleep(700);
  check("minimum size kept", window.innerWidth >= 1080 && window.innerHeight >= 680, [innerWidth, innerHeight]);

  localStorage.setItem("corvane.ui.v1", JSON.stringify({ theme: "light" }));
  sessionStorage.setItem("window-check", JSON.stringify(failures));
  location.reload();
}

async function secondLoad(earlier) {
  failures.push(...earlier);
  check("stored light theme on first paint", window.firstPaint.theme === "light", window.firstPaint);
  check("light background on first paint", window.firstPaint.background === "rgb(238, 240, 233)", window.firstPaint);
  await invoke("ui_selftest_report", { result: { failures, ok: failures.length === 0 } });
}

const earlier = sessionStorage.getItem("window-check");
(earlier === null ? firstLoad() : secondLoad(JSON.parse(earlier))).catch(async (e) => {
  failures.push("threw: " + String(e && e.message ? e.message : e));
  await invoke("ui_selftest_report", { result: { failures, ok: false } });
});
