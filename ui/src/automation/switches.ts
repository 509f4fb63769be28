// Command-line automation: switches of the process put the interface into a
// given state once after boot (library, seed data, view, filter, selection,
// dialogs, canvas positions). Everything goes through ordinary store actions.
import { api } from "../core/api";
import { appStore } from "../core/appStore";
import { prefsStore } from "../core/prefsStore";
import type { Filter } from "../core/types";
import { errorText } from "../shell";
import { setCanvasDebugFlags } from "../views/canvas/debugFlags";
import { pause } from "./helpers";

/** Value of "--name=value": the rest of the first argument with that prefix, or null. */
export function valueSwitch(args: readonly string[], name: string): string | null {
  const prefix = "--" + name + "=";
  const hit = args.find((a) => a.startsWith(prefix));
  return hit === undefined ? null : hit.slice(prefix.length);
}

export const hasFlag = (args: readonly string[], name: string): boolean => args.includes("--" + name);

const splitList = (v: string | null): string[] =>
  (v ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);

/** A finite number from a text; blanks are not numbers. */
function finite(text: string | undefined): number | null {
  if (text === undefined || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** "key,x,y" — the key may itself hold commas, the last two parts are x and y. */
export function parseCanvasMove(value: string): { node_key: string; x: number; y: number } | null {
  const parts = value.split(",");
  if (parts.length < 3) return null;
  const y = finite(parts.pop());
  const x = finite(parts.pop());
  const key = parts.join(",");
  if (!key || x === null || y === null) return null;
  return { node_key: key, x, y };
}

/** The filter a "--filter=" value names, or null to leave the filter as it is. */
export function filterFromSwitch(value: string): Filter | null {
  const cut = value.indexOf(":");
  const type = cut < 0 ? value : value.slice(0, cut);
  const rest = cut < 0 ? "" : value.slice(cut + 1);
  switch (type) {
    case "all":
      return { type: "all" };
    case "favorite":
      return { type: "favorite" };
    case "kind":
      return { type: "kind", kind: rest };
    case "folder":
      return { type: "folder", path: rest };
    case "tag":
      return { type: "tag", tagName: rest };
    case "color":
      return { type: "color", family: rest };
    case "smart": {
      const sf = appStore.getState().smartFolders.find((s) => s.name === rest);
      return sf ? { type: "smart", smartId: sf.id } : null;
    }
    case "search":
      return { type: "search", query: rest, kinds: [], tagIds: [] };
    default:
      return null;
  }
}

const POLICIES = ["keep_oldest", "keep_newest", "keep_shortest"];

/** One switch's work; a failure is written to the console and the next switch still runs. */
async function step(name: string, body: () => Promise<void> | void): Promise<void> {
  try {
    await body();
  } catch (e) {
    console.warn(`[corvane] automation switch ${name} failed:`, e);
  }
}

export async function applySwitches(args: readonly string[]): Promise<void> {
  const store = () => appStore.getState();
  const v = (name: string) => valueSwitch(args, name);

  const addLib = v("add-library");
  if (addLib !== null) {
    try {
      await store().addLibraryAndScan(addLib);
    } catch (e) {
      store().showToast(errorText(e));
    }
    await pause(200);
  }
  if (v("seed") === "acceptance") {
    try {
      await store().seedAcceptanceDemo();
    } catch (e) {
      console.warn("seed acceptance skipped:", e);
    }
  }
  const libText = v("library");
  if (libText !== null) {
    await step("library", async () => {
      const lib = store().libraries.find((l) => l.name.includes(libText));
      if (lib) await store().selectLibrary(lib.id);
    });
  }
  const debug = v("canvas-debug");
  if (debug !== null) setCanvasDebugFlags(debug);
  const view = v("view");
  if (view === "assets" || view === "canvas") store().setView(view);
  const move = v("canvas-move");
  if (move !== null && store().activeLibId != null) {
    const entry = parseCanvasMove(move);
    if (entry) await step("canvas-move", () => store().saveCanvasPositions([entry]));
  }
  const collapse = v("canvas-collapse");
  if (collapse !== null) await step("canvas-collapse", () => store().toggleCanvasCollapsed(collapse, true));
  const uncollapse = v("canvas-uncollapse");
  if (uncollapse !== null) await step("canvas-uncollapse", () => store().toggleCanvasCollapsed(uncollapse, false));
  if (hasFlag(args, "canvas-reset")) await step("canvas-reset", () => store().clearCanvasPositions());
  const viewMode = v("viewmode");
  if (viewMode === "grid" || viewMode === "list") store().setViewMode(viewMode);

  const filter = v("filter");
  if (filter !== null) {
    await step("filter", async () => {
      const f = filterFromSwitch(filter);
      if (f) await store().setFilter(f);
    });
  }
  const search = v("search");
  const kinds = splitList(v("search-kinds"));
  const tagNames = splitList(v("search-tags"));
  if (search !== null || kinds.length > 0 || tagNames.length > 0) {
    await step("search", async () => {
      const tags = store().tags;
      const tagIds = tagNames.map((n) => tags.find((t) => t.name === n)?.id).filter((id): id is string => !!id);
      await store().setFilter({ type: "search", query: (search ?? "").trim(), kinds, tagIds });
    });
    await pause(400);
  }
  const select = finite(v("select") ?? undefined);
  if (select !== null && select > 0) {
    await pause(200);
    store().setSelected(store().assets.slice(0, select).map((a) => a.id));
  }
  if (hasFlag(args, "batch-panel")) prefsStore.getState().setBatchAutoOpen(true);
  const batchAdd = v("batch-add");
  if (batchAdd !== null && store().selected.length > 0) {
    await step("batch-add", async () => {
      const ids = [...store().selected];
      const tag = store().tags.find((t) => t.name === batchAdd) ?? (await store().createTag(batchAdd));
      if (tag) await store().batchSetTag(tag.id, ids, true);
    });
    await pause(150);
  }
  if (hasFlag(args, "open-tag-modal")) store().openTagModal();
  if (hasFlag(args, "open-dup")) await step("open-dup", () => store().openDupModal());
  if (hasFlag(args, "open-perf")) await step("open-perf", () => store().openPerfModal());
  const dupClean = v("open-dup-clean");
  if (dupClean !== null) {
    await step("open-dup-clean", async () => {
      store().setCleanupPolicy(POLICIES.includes(dupClean) ? dupClean : "keep_shortest");
      await store().openDupModal();
      await pause(600);
      await store().previewCleanup(null);
      await pause(200);
    });
  }
  const sf = v("open-sf");
  if (sf !== null) {
    const hit = store().smartFolders.find((s) => s.name.includes(sf));
    store().openSfModal(hit ? hit.id : null);
  }
  const theme = v("theme");
  if (theme === "dark" || theme === "light") prefsStore.getState().setTheme(theme);
  const preview = v("preview");
  if (preview !== null) {
    const all = store().allAssets;
    const hit = all.find((a) => a.name.includes(preview)) ?? all.find((a) => a.kind === preview);
    if (hit) store().setDetailId(hit.id);
  }
  if (hasFlag(args, "lightbox")) prefsStore.getState().openPreview();
}

/** Reads the process arguments and applies their switches; nothing when they cannot be read. */
export async function runCliAutomation(): Promise<void> {
  let args: unknown;
  try {
    args = await api.cliArgs();
  } catch {
    return;
  }
  if (!Array.isArray(args)) return;
  await applySwitches(args.filter((a): a is string => typeof a === "string"));
}
