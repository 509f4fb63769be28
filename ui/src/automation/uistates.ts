// Scripted interface states ("--ui-shot=NAME"): each sets up one screen for an
// outside screenshot or pointer-driving tool and leaves the application
// running. Loaded only when the switch is present (a chunk of its own).
import { appStore } from "../core/appStore";
import { trace } from "../core/trace";
import type { Asset, FolderInfo } from "../core/types";
import { byTestId, pause, poll, typeIntoField } from "./helpers";

const s = () => appStore.getState();
const live = () => s().allAssets.filter((a) => !a.missing);
const parentOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
const outsideDir = () => (s().appInfo?.data_dir ?? "").replace(/\/+$/, "") + "/ui-drop-sample";

async function assetsAll(wait: number): Promise<void> {
  s().setView("assets");
  await s().setFilter({ type: "all" });
  await pause(wait);
}

/** The first folder with sub-folders, else the first folder. */
function browseFolder(): FolderInfo | undefined {
  const list = s().folders;
  return list.find((f) => f.has_children) ?? list[0];
}

/** The first folder that has assets somewhere below it. */
function folderWithAssets(): FolderInfo | undefined {
  return s().folders.find((f) => live().some((a) => a.rel_path.startsWith(f.rel_path + "/")));
}

async function showFolders(): Promise<FolderInfo | undefined> {
  s().setView("assets");
  const f = browseFolder();
  if (f) await s().setFilter({ type: "folder", path: f.rel_path });
  return f;
}

async function canvasPaused(): Promise<void> {
  s().setView("canvas");
  await pause(900);
}

const firstNested = () => s().folders.find((f) => f.depth >= 1);

function rectLine(what: string, el: Element | null): void {
  if (!el) return;
  const r = el.getBoundingClientRect();
  const n = (v: number) => Math.round(v);
  trace(`rect:${what}:${n(r.x + r.width / 2)},${n(r.y + r.height / 2)},${n(r.width)},${n(r.height)}`);
}

/** Prepares a real pointer drag by an outside tool, then completes the first drop it causes. */
async function dragSource(): Promise<void> {
  s().setView("assets");
  await s().setFilter({ type: "all" });
  s().setViewMode("grid");
  await pause(500);
  document.querySelector(".asset-card")?.scrollIntoView({ block: "start" });
  await pause(200);
  rectLine("card", document.querySelector(".asset-card"));
  rectLine("folder", document.querySelector(".ft-row"));
  trace(`dpr:${window.devicePixelRatio}:viewport:${window.innerWidth}x${window.innerHeight}`);
  const stop = appStore.subscribe((state) => {
    const ds = state.dropState;
    if (!ds) return;
    stop();
    trace(`dropstate:${ds.kind}:${ds.target}:${ds.count}:conflicts=${ds.conflicts.length}`);
    setTimeout(() => {
      rectLine("drop-submit", byTestId("drop-submit"));
      void s()
        .runDrop(ds.kind === "move" ? "move" : "copy", "both")
        .then((err) => trace(`dropdone:${err ?? "ok"}`), (e) => trace(`dropdone:${String(e)}`));
    }, 800);
  });
}

async function setUp(name: string): Promise<void> {
  if (name.startsWith("focus:")) {
    const ext = name.slice("focus:".length);
    await assetsAll(350);
    const a = live().find((x) => x.ext === ext);
    if (!a) return;
    s().setDetailId(a.id);
    await pause(400);
    s().setSelected([a.id]);
    await pause(1600);
    return;
  }
  switch (name) {
    case "folders":
      await showFolders();
      return;
    case "new-folder": {
      const f = await showFolders();
      await pause(250);
      s().openFolderOps({ mode: "create", target: f?.rel_path ?? "" });
      await typeIntoField("folder-ops-input", "客户交付-2026", "");
      return;
    }
    case "new-folder-dup": {
      const first = s().folders[0];
      s().openFolderOps({ mode: "create", target: "" });
      await typeIntoField("folder-ops-input", first?.name ?? "", "");
      byTestId("folder-ops-submit")?.click();
      await poll(() => byTestId("folder-ops-error"), 3000);
      return;
    }
    case "canvas":
      s().setView("canvas");
      return;
    case "canvas-move": {
      await canvasPaused();
      const f = firstNested();
      if (f) s().openFolderOps({ mode: "move", target: f.rel_path });
      return;
    }
    case "canvas-rename": {
      await canvasPaused();
      const f = firstNested();
      s().openFolderOps({ mode: "rename", target: f?.rel_path ?? "" });
      await typeIntoField("folder-ops-input", (f?.name ?? "文件夹") + "-已改名", "");
      return;
    }
    case "canvas-home":
      await canvasPaused();
      return;
    case "canvas-help":
      await canvasPaused();
      if (!byTestId("canvas-help")) byTestId("canvas-help-toggle")?.click();
      return;
    case "drop-modal": {
      await assetsAll(400);
      const f = folderWithAssets();
      if (!f) return;
      const names = live()
        .filter((a: Asset) => parentOf(a.rel_path) === f.rel_path)
        .slice(0, 2)
        .map((a) => `${outsideDir()}/${a.name}`);
      s().openDropState({ kind: "import", paths: names, assetIds: [], target: f.rel_path });
      return;
    }
    case "drop-hover": {
      await assetsAll(400);
      s().setSelected(s().assets.slice(0, 2).map((a) => a.id));
      const f = folderWithAssets();
      if (f) s().setDropOver(f.rel_path);
      return;
    }
    case "canvas-drop-hover": {
      await canvasPaused();
      const f = s().folders[0];
      if (f) s().setDropOver(f.rel_path);
      return;
    }
    case "name-rename": {
      await assetsAll(400);
      const a = live()[0];
      if (!a) return;
      s().setDetailId(a.id);
      s().openNamePrompt({ mode: "rename-asset", parent: "", assetId: a.id, initial: a.name });
      return;
    }
    case "drag-src":
      await dragSource();
      return;
    case "name-newfile":
      await assetsAll(400);
      s().openNamePrompt({ mode: "create-file", parent: "", assetId: null, initial: "" });
      await typeIntoField("name-input", "会议记录.md", "");
      return;
    default:
      return;
  }
}

export async function showState(name: string): Promise<void> {
  await poll(() => s().ready, 12000);
  await pause(500);
  try {
    await setUp(name);
  } catch (e) {
    console.warn("[corvane] ui state could not be set up:", name, e);
  }
  await pause(300);
}
