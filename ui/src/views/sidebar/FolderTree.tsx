// Folder rows of the sidebar: caret, main button, the four folder actions,
// and dragging one folder onto another.
import type { DragEvent } from "react";
import { appStore } from "../../core/appStore";
import type { Filter } from "../../core/types";
import { IconChevron, IconFolder, IconPencil, IconPlus, IconFolderArrow, IconTrash } from "../../app/icons";
import { folderDropOutcome, folderDropTarget, type FolderNode } from "./folderTree";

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

export interface FolderTreeNodeProps {
  node: FolderNode;
  filter: Filter;
  dropOverRel: string | null;
  collapsed: ReadonlySet<string>;
  onToggleCollapsed: (path: string) => void;
}

export function FolderTreeNode({ node, filter, dropOverRel, collapsed, onToggleCollapsed }: FolderTreeNodeProps) {
  const hasChildren = node.children.length > 0;
  const expanded = hasChildren && !collapsed.has(node.path);
  const active = filter.type === "folder" && filter.path === node.path;
  const { path, name } = node;

  const onDragStart = (e: DragEvent) => {
    draggedFolder = path;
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
    appStore.getState().setDropOver(null);
  };

  const openOps = (mode: "create" | "rename" | "move") => appStore.getState().openFolderOps({ mode, target: path });

  return (
    <div className="ft-node">
      <div
        className={"side-item ft-row" + (active ? " active" : "") + (dropOverRel === path ? " drop-over" : "")}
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
      {expanded ? (
        <div className="ft-children">
          {node.children.map((c) => (
            <FolderTreeNode
              key={c.path}
              node={c}
              filter={filter}
              dropOverRel={dropOverRel}
              collapsed={collapsed}
              onToggleCollapsed={onToggleCollapsed}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}
