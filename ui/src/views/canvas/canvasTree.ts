// The canvas's data side: the library as a tree of root, folders, kind groups
// and assets; its left-to-right layout; stored positions laid over it; and the
// decision a folder dropped on another folder node leads to. Pure functions,
// recomputed from the store on every change and never stored.
import type { Asset, CanvasNodeState, FolderInfo, Library } from "../../core/types";
import { kindLabel } from "../../core/vocab";

export type CanvasNodeKind = "root" | "folder" | "group" | "asset";

export interface CanvasTreeNode {
  key: string;
  label: string;
  kind: CanvasNodeKind;
  /** Folder rel_path ("" for the root); groups and assets carry their folder's. */
  path: string;
  groupKind?: string;
  asset?: Asset;
  children: CanvasTreeNode[];
}

export const NODE_WIDTHS: Record<CanvasNodeKind, number> = { root: 230, folder: 200, group: 130, asset: 252 };
export const NODE_HEIGHTS: Record<CanvasNodeKind, number> = { root: 66, folder: 44, group: 34, asset: 46 };

/** Order of kind groups inside a folder; other kinds follow "other" in first-seen order. */
export const CANVAS_KIND_ORDER = ["image", "video", "doc", "pdf", "audio", "psd", "raw", "font", "other"];

/** A folder with this many files or more shows them grouped by kind. */
const GROUP_FROM = 4;
const COLUMN = 330;

const zh = new Intl.Collator("zh");

interface Dir {
  name: string;
  path: string;
  dirs: Map<string, Dir>;
  files: Asset[];
}

const newDir = (name: string, path: string): Dir => ({ name, path, dirs: new Map(), files: [] });

export function buildCanvasTree(library: Pick<Library, "name">, assets: readonly Asset[], folders: readonly FolderInfo[]): CanvasTreeNode {
  const root = newDir(library.name, "");
  const ensure = (rel: string): Dir => {
    let dir = root;
    let path = "";
    for (const seg of rel.split("/")) {
      if (!seg) continue;
      path = path ? path + "/" + seg : seg;
      let next = dir.dirs.get(seg);
      if (!next) {
        next = newDir(seg, path);
        dir.dirs.set(seg, next);
      }
      dir = next;
    }
    return dir;
  };
  for (const f of folders) ensure(f.rel_path);
  for (const a of assets) {
    const cut = a.rel_path.lastIndexOf("/");
    ensure(cut < 0 ? "" : a.rel_path.slice(0, cut)).files.push(a);
  }
  return convert(root, true);
}

function assetNode(a: Asset, path: string): CanvasTreeNode {
  return { key: "asset:" + a.id, label: a.name, kind: "asset", path, groupKind: a.kind, asset: a, children: [] };
}

function kindRank(kind: string): number {
  const i = CANVAS_KIND_ORDER.indexOf(kind);
  return i < 0 ? CANVAS_KIND_ORDER.length : i;
}

function convert(dir: Dir, isRoot: boolean): CanvasTreeNode {
  const children: CanvasTreeNode[] = [...dir.dirs.values()]
    .sort((a, b) => zh.compare(a.name, b.name))
    .map((d) => convert(d, false));
  const files = [...dir.files].sort((a, b) => zh.compare(a.name, b.name));
  if (files.length >= GROUP_FROM) {
    const byKind = new Map<string, Asset[]>();
    for (const f of files) {
      const list = byKind.get(f.kind);
      if (list) list.push(f);
      else byKind.set(f.kind, [f]);
    }
    // Array.prototype.sort is stable, so unlisted kinds keep their first-seen order.
    const kinds = [...byKind.keys()].sort((a, b) => kindRank(a) - kindRank(b));
    for (const kind of kinds) {
      children.push({
        key: "grp:" + dir.path + "|" + kind,
        label: kindLabel(kind),
        kind: "group",
        path: dir.path,
        groupKind: kind,
        children: byKind.get(kind)!.map((a) => assetNode(a, dir.path)),
      });
    }
  } else {
    for (const f of files) children.push(assetNode(f, dir.path));
  }
  return {
    key: isRoot ? "root" : "dir:" + dir.path,
    label: dir.name,
    kind: isRoot ? "root" : "folder",
    path: dir.path,
    children,
  };
}

/** Asset leaves below a node, counted through collapsed branches. */
export function countTreeAssets(node: CanvasTreeNode): number {
  if (node.kind === "asset") return 1;
  let n = 0;
  for (const c of node.children) n += countTreeAssets(c);
  return n;
}

export interface CanvasEdge {
  id: string;
  source: string;
  target: string;
}

export interface CanvasLayout {
  /** Top-left corner of every visible node. */
  positions: Map<string, { x: number; y: number }>;
  edges: CanvasEdge[];
  /** Visible nodes, parents before their children. */
  visible: CanvasTreeNode[];
}

/** One depth-first pass with a running vertical cursor; collapsed nodes count as leaves. */
export function layoutCanvasTree(tree: CanvasTreeNode, collapsedKeys: ReadonlySet<string>): CanvasLayout {
  const positions = new Map<string, { x: number; y: number }>();
  const edges: CanvasEdge[] = [];
  const visible: CanvasTreeNode[] = [];
  let cursor = 0;
  const visit = (node: CanvasTreeNode, depth: number): number => {
    visible.push(node);
    const h = NODE_HEIGHTS[node.kind];
    const kids = collapsedKeys.has(node.key) ? [] : node.children;
    let centre: number;
    if (kids.length === 0) {
      centre = cursor + h / 2;
      cursor += h + (node.kind === "asset" ? 10 : 16);
    } else {
      let first = 0;
      let last = 0;
      kids.forEach((k, i) => {
        edges.push({ id: `e:${node.key}->${k.key}`, source: node.key, target: k.key });
        const c = visit(k, depth + 1);
        if (i === 0) first = c;
        last = c;
      });
      centre = (first + last) / 2;
    }
    positions.set(node.key, { x: depth * COLUMN, y: centre - h / 2 });
    return centre;
  };
  visit(tree, 0);
  return { positions, edges, visible };
}

/** Keys whose stored entry is collapsed. */
export function collapsedSet(states: Readonly<Record<string, CanvasNodeState>>): Set<string> {
  const out = new Set<string>();
  for (const s of Object.values(states)) if (s.collapsed) out.add(s.node_key);
  return out;
}

/** The automatic position with a stored x and a stored y laid over it, each on its own. */
export function placedPosition(auto: { x: number; y: number }, stored: CanvasNodeState | undefined): { x: number; y: number } {
  return {
    x: stored && typeof stored.x === "number" ? stored.x : auto.x,
    y: stored && typeof stored.y === "number" ? stored.y : auto.y,
  };
}

const parentOf = (rel: string): string => {
  const cut = rel.lastIndexOf("/");
  return cut < 0 ? "" : rel.slice(0, cut);
};

export type FolderDropDecision =
  | { type: "reject"; message: string }
  | { type: "none" }
  | { type: "confirm"; title: string; body: string; detail: string; confirmLabel: string; target: string };

/** What dropping folder `rel` (shown as `label`) onto folder node `target` asks for. */
export function folderDropDecision(rel: string, label: string, target: string, targetLabel: string): FolderDropDecision {
  if (target === rel || target.startsWith(rel + "/")) {
    return { type: "reject", message: "不能把文件夹移动到它自己的子文件夹里（已取消）" };
  }
  if (target === parentOf(rel)) return { type: "none" };
  const newPath = target ? target + "/" + label : label;
  return {
    type: "confirm",
    title: "移动文件夹",
    body: `把「${label}」移动到「${target ? targetLabel : "根目录"}」下？`,
    detail: `磁盘上的文件夹会一起移动：${rel} → ${newPath}。素材索引、标签与画布位置会同步迁移。`,
    confirmLabel: "移动",
    target,
  };
}
