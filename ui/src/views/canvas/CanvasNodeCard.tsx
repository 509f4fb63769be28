// The one node renderer of the canvas (type "zilo"): root, folder, kind group
// or asset card. Memoised, so a change to one node's data redraws only it.
import { memo, useEffect, useState } from "react";
import { Handle, Position, type Node, type NodeProps } from "@xyflow/react";
import { appStore } from "../../core/appStore";
import { useThumbnail } from "../../core/thumbnails";
import { IconChevron, IconChevronRight, IconPencil, IconPlus, KindIcon } from "../../app/icons";
import { NODE_HEIGHTS, NODE_WIDTHS, type CanvasNodeKind } from "./canvasTree";

export interface CanvasNodeData extends Record<string, unknown> {
  kind: CanvasNodeKind;
  label: string;
  assetId?: string;
  ext?: string;
  groupKind?: string;
  childCount: number;
  collapsed: boolean;
  active: boolean;
  total: number;
  noThumb: boolean;
  relPath?: string;
  onNewSub: (relPath: string) => void;
  onRename: (relPath: string) => void;
  onMove: (relPath: string) => void;
}

export type CanvasFlowNode = Node<CanvasNodeData, "zilo">;

function AssetSquare({ data }: { data: CanvasNodeData }) {
  const url = useThumbnail(data.assetId, !data.noThumb);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  useEffect(() => setFailedUrl(null), [url]);
  if (url && !data.noThumb && failedUrl !== url) {
    return (
      <span className="zn-thumb">
        <img src={url} alt="" draggable={false} onError={() => setFailedUrl(url)} />
      </span>
    );
  }
  if (data.ext) {
    return (
      <span className="zn-thumb">
        <span className="zn-ext">{data.ext.toUpperCase().slice(0, 5)}</span>
      </span>
    );
  }
  return (
    <span className="zn-thumb">
      <KindIcon kind={data.groupKind || "other"} size={18} />
    </span>
  );
}

function ActionStrip({ data }: { data: CanvasNodeData }) {
  const rel = data.relPath ?? "";
  const isRoot = data.kind === "root";
  return (
    <div className="zn-actions nodrag nopan" onMouseDown={(e) => e.stopPropagation()} onDoubleClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        className="zn-act"
        title="新建子文件夹（真实落盘）"
        aria-label={`在 ${data.label} 下新建子文件夹`}
        data-testid={isRoot ? "zilo-new-root" : `zilo-new-${rel}`}
        onClick={(e) => {
          e.stopPropagation();
          data.onNewSub(rel);
        }}
      >
        <IconPlus size={13} />
      </button>
      {isRoot ? null : (
        <>
          <button
            type="button"
            className="zn-act"
            title="重命名文件夹（同步磁盘）"
            aria-label={`重命名 ${data.label}`}
            data-testid={`zilo-rename-${rel}`}
            onClick={(e) => {
              e.stopPropagation();
              data.onRename(rel);
            }}
          >
            <IconPencil size={13} />
          </button>
          <button
            type="button"
            className="zn-act"
            title="移动到其他文件夹下"
            aria-label={`移动 ${data.label}`}
            data-testid={`zilo-move-${rel}`}
            onClick={(e) => {
              e.stopPropagation();
              data.onMove(rel);
            }}
          >
            <IconChevronRight size={13} />
          </button>
        </>
      )}
    </div>
  );
}

function CanvasNodeCardImpl({ data }: NodeProps<CanvasFlowNode>) {
  const isFolder = data.kind === "folder";
  const dropOver = appStore((s) => isFolder && s.dropOverRel != null && s.dropOverRel === data.relPath);
  const classes =
    "zilo-node kind-" +
    data.kind +
    (data.active ? " active" : "") +
    (data.collapsed ? " collapsed" : "") +
    (dropOver ? " drop-over" : "");
  const counted = data.kind === "root" || isFolder;
  return (
    <div
      className={classes}
      data-node-kind={data.kind}
      data-drop-folder={isFolder ? data.relPath : undefined}
      style={{ width: NODE_WIDTHS[data.kind], height: NODE_HEIGHTS[data.kind] }}
    >
      <Handle type="target" position={Position.Left} className="zn-handle" isConnectable={false} />
      {data.kind === "asset" ? (
        <>
          <AssetSquare data={data} />
          <span className="zn-name" title={data.label}>
            {data.label}
          </span>
        </>
      ) : (
        <>
          <span className="dot zn-dot" />
          <span className="zn-label" title={data.label}>
            {data.label}
          </span>
          {counted ? <span className="zn-count">{data.total}</span> : null}
          {data.childCount > 0 ? (
            <span className="zn-chevron">
              <IconChevron size={13} down={!data.collapsed} />
            </span>
          ) : null}
          {counted ? <ActionStrip data={data} /> : null}
        </>
      )}
      <Handle type="source" position={Position.Right} className="zn-handle" isConnectable={false} />
    </div>
  );
}

export const CanvasNodeCard = memo(CanvasNodeCardImpl);
