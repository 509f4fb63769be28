// The sidebar's folder tree, drawn as flat rows of which only those in view
// (plus a margin) are in the DOM: caret, main button, the four folder actions,
// and dragging one folder onto another.
import { memo, useMemo, useRef, useState, type DragEvent, type RefObject } from "react";
import { appStore } from "../../core/appStore";
import type { Filter } from "../../core/types";
import { IconChevron, IconFolder, IconPencil, IconPlus, IconFolderArrow, IconTrash } from "../../app/icons";
import { useRowWindow } from "../assets/useRowWindow";
import { folderDropOutcome, folderDropTarget, visibleFolderRows, type FolderNode } from "./folderTree";

/** Height of one folder row; rows sit edge to edge. */
export const FOLDER_ROW_HEIGHT = 32;
/** Indent of one tree level: the guide line at 14 px, then 1 px of line and 4 px of space. */
export const FOLDER_INDENT = 19;

/** Drag data type of a folder row dragged inside the sidebar. */
export const FOLDER_DRAG_TYPE = "application/x-corvane-folder";

// The rel_path of the folder row being dragged inside the sidebar, or null.
let draggedFolder: string | null = null;

export function confirmFolderDelete(relPath: string): void {
  const s = appStore.getState();
  s.askConfirm({
    title: "删除文件夹",
    body: `确认把「${relPath}」整棵移入回收站？`,
    detail: "连同其中素材一起移入回收站，可恢复；不会物理删除。",
    confirmLabel: "移入回收站",
    danger: true,
    onConfirm: async () => {
      const err = await appStore.getState().deleteFolderToTrash(relPath);
      if (err) appStore.getState().showToast(err);
    },
  });
}

/** Asks to move `dragged` under `target`, or says it is already there. */
export function requestFolderMove(dragged: string, target: string): void {
  const s = appStore.getState();
  if (folderDropOutcome(dragged, target) === "already-there") {
    s.showToast("已在该文件夹");
    return;
  }
  s.askConfirm({
    title: "移动文件夹",
    body: `把「${dragged}」移到「${target || "根目录"}」下？`,
    detail: "磁盘整目录移动，素材标签与画布位置一并迁移。",
    confirmLabel: "移动",
    onConfirm: async () => {
      const err = await appStore.getState().moveFolderPath(dragged, target);
      if (err) appStore.getState().showToast(err);
    },
  });
}

export interface FolderTreeRowProps {
  node: FolderNode;
  depth: number;
  expanded: boolean;
  active: boolean;
  dropOver: boolean;
  /** Kept in the DOM but not drawn: the row being dragged, scrolled out of view. */
  pinned?: boolean;
  onToggleCollapsed: (path: string) => void;
  onDragging: (path: string | null) => void;
}

export const FolderTreeRow = memo(function FolderTreeRow({
  node, depth, expanded, active, dropOver, pinned, onToggleCollapsed, onDragging,
}: FolderTreeRowProps) {
  const hasChildren = node.children.length > 0;
  const { path, name } = node;

  const onDragStart = (e: DragEvent) => {
    draggedFolder = path;
    onDragging(path);
    e.dataTransfer.setData(FOLDER_DRAG_TYPE, path);
    e.dataTransfer.effectAllowed = "move";
  };
  const onDragOver = (e: DragEvent) => {
    if (draggedFolder === null) return;
    const target = folderDropTarget(draggedFolder, path);
    if (target === null) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    appStore.getState().setDropOver(target);
  };
  const onDragLeave = () => {
    if (appStore.getState().dropOverRel === path) appStore.getState().setDropOver(null);
  };
  const onDrop = (e: DragEvent) => {
    const dragged = e.dataTransfer.getData(FOLDER_DRAG_TYPE) || draggedFolder;
    if (!dragged) return;
    const target = folderDropTarget(dragged, path);
    if (target === null) return;
    e.preventDefault();
    appStore.getState().setDropOver(null);
    requestFolderMove(dragged, target);
  };
  const onDragEnd = () => {
    draggedFolder = null;
    onDragging(null);
    appStore.getState().setDropOver(null);
  };

  const openOps = (mode: "create" | "rename" | "move") => appStore.getState().openFolderOps({ mode, target: path });

  return (
    <div className={"ft-node" + (pinned ? " pinned" : "")} style={{ height: FOLDER_ROW_HEIGHT }}>
      {depth > 0 ? <span className="ft-indent" style={{ width: depth * FOLDER_INDENT }} /> : null}
      <div
        className={"side-item ft-row" + (active ? " active" : "") + (dropOver ? " drop-over" : "")}
        data-drop-folder={path}
        draggable
        onDragStart={onDragStart}
        onDragOver={onDragOver}
        onDragLeave={onDragLeave}
        onDrop={onDrop}
        onDragEnd={onDragEnd}
      >
        {hasChildren ? (
          <button
            type="button"
            className="ft-caret"
            title={expanded ? "折叠子文件夹" : "展开子文件夹"}
            aria-label={expanded ? "折叠" : "展开"}
            onClick={() => onToggleCollapsed(path)}
          >
            <IconChevron size={12} down={expanded} />
          </button>
        ) : (
          <span className="ft-caret placeholder" />
        )}
        <button
          type="button"
          className="ft-main"
          title={path}
          onClick={() => void appStore.getState().setFilter({ type: "folder", path })}
        >
          <span className="si-icon">
            <IconFolder size={15} open={expanded} />
          </span>
          <span className="si-name">{name}</span>
          <span className="si-count">{node.count}</span>
        </button>
        <span className="ft-actions">
          <button
            type="button"
            className="ft-act"
            title="在此文件夹下新建子文件夹"
            aria-label={`在 ${name} 下新建子文件夹`}
            data-testid={`folder-new-sub-${path}`}
            onClick={() => openOps("create")}
          >
            <IconPlus size={13} />
          </button>
          <button
            type="button"
            className="ft-act"
            title="重命名文件夹（同步磁盘与文件画布）"
            aria-label={`重命名 ${name}`}
            data-testid={`folder-rename-${path}`}
            onClick={() => openOps("rename")}
          >
            <IconPencil size={13} />
          </button>
          <button
            type="button"
            className="ft-act"
            title="移动文件夹到其他位置"
            aria-label={`移动 ${name}`}
            data-testid={`folder-move-${path}`}
            onClick={() => openOps("move")}
          >
            <IconFolderArrow size={13} />
          </button>
          <button
            type="button"
            className="ft-act danger"
            title="删除文件夹（整棵移入回收站，可恢复）"
            aria-label={`删除 ${name}`}
            data-testid={`folder-delete-${path}`}
            onClick={() => confirmFolderDelete(path)}
          >
            <IconTrash size={13} />
          </button>
        </span>
      </div>
    </div>
  );
});

export interface FolderTreeProps {
  tree: readonly FolderNode[];
  filter: Filter;
  dropOverRel: string | null;
  collapsed: ReadonlySet<string>;
  onToggleCollapsed: (path: string) => void;
  /** The sidebar's scrolling panel. */
  scrollRef: RefObject<HTMLElement | null>;
}

/** The expanded part of the tree as rows, only those in view drawn. */
export function FolderTree({ tree, filter, dropOverRel, collapsed, onToggleCollapsed, scrollRef }: FolderTreeProps) {
  const rows = useMemo(() => visibleFolderRows(tree, collapsed), [tree, collapsed]);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const win = useRowWindow(scrollRef, bodyRef, rows.length, 1, FOLDER_ROW_HEIGHT, FOLDER_ROW_HEIGHT, false);
  const activePath = filter.type === "folder" ? filter.path : null;

  const drawn = [];
  const row = (i: number, pinned = false) => {
    const r = rows[i];
    return (
      <FolderTreeRow
        key={r.node.path}
        node={r.node}
        depth={r.depth}
        expanded={r.expanded}
        active={activePath === r.node.path}
        dropOver={dropOverRel === r.node.path}
        pinned={pinned}
        onToggleCollapsed={onToggleCollapsed}
        onDragging={setDragging}
      />
    );
  };
  for (let i = win.first; i < win.last; i++) drawn.push(row(i));
  // A dragged row scrolled out of view stays mounted, so its drag end still reaches it.
  if (dragging !== null) {
    const at = rows.findIndex((r) => r.node.path === dragging);
    if (at >= 0 && (at < win.first || at >= win.last)) drawn.push(row(at, true));
  }

  return (
    <div
      ref={bodyRef}
      className="ft-tree"
      style={{ paddingTop: win.padTop, paddingBottom: win.padBottom }}
      onFocus={(e) => {
        // Tab into the margin: bring the row on screen and draw the next ones
        // before the next key, so the keyboard never walks off the drawn rows.
        const node = (e.target as HTMLElement).closest(".ft-node");
        if (node && typeof node.scrollIntoView === "function") node.scrollIntoView({ block: "nearest" });
        win.measure();
      }}
    >
      {drawn}
    </div>
  );
}
