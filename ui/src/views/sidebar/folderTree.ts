// The sidebar's folder tree and the pure rules around it: counts per folder,
// the drop target of a dragged folder, and where "new" entries create.
import { listCounts } from "../../core/listCounts";
import type { Asset, Filter, FolderInfo } from "../../core/types";

export interface FolderNode {
  name: string;
  path: string;
  /** Loaded assets anywhere below the folder. */
  count: number;
  children: FolderNode[];
}

const zh = new Intl.Collator("zh");

const segmentsOf = (path: string) => path.split("/").filter((s) => s.length > 0);

/**
 * Builds the tree from the folder list and the loaded assets. Folders from
 * the list appear even when empty; a folder that holds assets but is missing
 * from the list is still created. Every level is sorted by name ("zh").
 */
export function buildFolderTree(assets: readonly Asset[], folders: readonly FolderInfo[]): FolderNode[] {
  return folderTreeOf(listCounts(assets).byFolder, folders);
}

/** The tree from the folder list and the number of assets directly inside each folder. */
export function folderTreeOf(byFolder: ReadonlyMap<string, number>, folders: readonly FolderInfo[]): FolderNode[] {
  const roots: FolderNode[] = [];
  const index = new Map<string, FolderNode>();

  const walk = (segments: string[], visit?: (n: FolderNode) => void) => {
    let siblings = roots;
    let prefix = "";
    for (const seg of segments) {
      prefix = prefix ? prefix + "/" + seg : seg;
      let node = index.get(prefix);
      if (!node) {
        node = { name: seg, path: prefix, count: 0, children: [] };
        index.set(prefix, node);
        siblings.push(node);
      }
      visit?.(node);
      siblings = node.children;
    }
  };

  for (const f of folders) walk(segmentsOf(f.rel_path));
  for (const [dir, count] of byFolder) {
    walk(segmentsOf(dir), (n) => {
      n.count += count;
    });
  }

  const sortLevel = (level: FolderNode[]) => {
    level.sort((x, y) => zh.compare(x.name, y.name));
    for (const n of level) sortLevel(n.children);
  };
  sortLevel(roots);
  return roots;
}

/** A row of the drawn tree: a node at its depth (0 at the top level). */
export interface FolderRow {
  node: FolderNode;
  depth: number;
  expanded: boolean;
}

/** The rows the tree shows, in order: every node whose ancestors are all expanded. */
export function visibleFolderRows(roots: readonly FolderNode[], collapsed: ReadonlySet<string>): FolderRow[] {
  const rows: FolderRow[] = [];
  const visit = (level: readonly FolderNode[], depth: number) => {
    for (const node of level) {
      const expanded = node.children.length > 0 && !collapsed.has(node.path);
      rows.push({ node, depth, expanded });
      if (expanded) visit(node.children, depth + 1);
    }
  };
  visit(roots, 0);
  return rows;
}

/** The folder holding a path: everything before its last segment ("" at the top level). */
export function parentPath(path: string): string {
  const segs = segmentsOf(path);
  return segs.slice(0, -1).join("/");
}

const within = (path: string, dragged: string) => path === dragged || path.startsWith(dragged + "/");

/**
 * Where a folder dragged over the row `overPath` would go: the nearest folder
 * from that row outward through its ancestors that is neither the dragged
 * folder nor inside it; null when none qualifies.
 */
export function folderDropTarget(dragged: string, overPath: string): string | null {
  const segs = segmentsOf(overPath);
  for (let n = segs.length; n > 0; n--) {
    const candidate = segs.slice(0, n).join("/");
    if (!within(candidate, dragged)) return candidate;
  }
  return null;
}

/** What a drop of `dragged` onto `target` asks for. */
export function folderDropOutcome(dragged: string, target: string): "already-there" | "confirm-move" {
  return parentPath(dragged) === target ? "already-there" : "confirm-move";
}

/** Parent for "新建", "新建文件夹" and "新建文件": the folder of a folder filter, else the root. */
export function creationTarget(filter: Filter): string {
  return filter.type === "folder" ? filter.path : "";
}

/** The suffix of the two dashed buttons. */
export function creationSuffix(filter: Filter): string {
  if (filter.type !== "folder") return "（根目录）";
  const segs = segmentsOf(filter.path);
  return `（在「${segs.length ? segs[segs.length - 1] : ""}」下）`;
}
