// The canvas view ("文件画布"): the active library as a left-to-right tree on
// a pannable, zoomable canvas, with a status card, a toolbar, the scan badge
// and the floating detail panel. Everything shown is derived from the store.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Background, BackgroundVariant, MiniMap, ReactFlow, ReactFlowProvider, applyNodeChanges, useReactFlow,
  type Edge, type Node, type NodeChange, type NodeMouseHandler, type OnNodeDrag,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { appStore, toastOnError } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import type { CanvasNodeState, Library } from "../../core/types";
import { DetailPanel } from "../detail/DetailPanel";
import { IconCorners, IconMinus, IconPlus, IconRefresh, IconSparkle } from "../../app/icons";
import {
  buildCanvasTree, collapsedSet, countTreeAssets, folderDropDecision, layoutCanvasTree, placedPosition,
  type CanvasNodeKind, type CanvasTreeNode,
} from "./canvasTree";
import { CANVAS_THEME } from "./canvasTheme";
import { CanvasNodeCard, type CanvasFlowNode, type CanvasNodeData } from "./CanvasNodeCard";
import { canvasDebugFlags } from "./debugFlags";
import "./canvas.css";

const nodeTypes = { zilo: CanvasNodeCard };
const FIT_PADDING = 0.22;

const HELP_TEXT = "＋ 新建子文件夹（真实落盘）· ✎ 改名 · 拖到别的文件夹节点改父级 · 双击折叠 · 拖素材卡片到节点移动文件";

// Stable callbacks, so node data stays equal between rebuilds.
const openCreate = (rel: string) => appStore.getState().openFolderOps({ mode: "create", target: rel });
const openRename = (rel: string) => appStore.getState().openFolderOps({ mode: "rename", target: rel });
const openMove = (rel: string) => appStore.getState().openFolderOps({ mode: "move", target: rel });

function nodeData(node: CanvasTreeNode, collapsed: ReadonlySet<string>, detailId: string | null, noThumb: boolean): CanvasNodeData {
  const isAsset = node.kind === "asset";
  const data: CanvasNodeData = {
    kind: node.kind,
    label: node.label,
    groupKind: node.groupKind,
    childCount: node.children.length,
    collapsed: collapsed.has(node.key),
    active: isAsset && !!node.asset && node.asset.id === detailId,
    total: isAsset ? 0 : countTreeAssets(node),
    noThumb,
    onNewSub: openCreate,
    onRename: openRename,
    onMove: openMove,
  };
  if (isAsset && node.asset) {
    data.assetId = node.asset.id;
    data.ext = node.asset.ext;
  }
  if (node.kind === "root" || node.kind === "folder") data.relPath = node.path;
  return data;
}

function sameData(a: CanvasNodeData, b: CanvasNodeData): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => a[k] === b[k]);
}

/** Keeps the previous node object wherever nothing about it changed, so memoised cards skip redrawing. */
function reuseNodes(next: CanvasFlowNode[], prev: ReadonlyMap<string, CanvasFlowNode>): CanvasFlowNode[] {
  return next.map((n) => {
    const old = prev.get(n.id);
    if (old && old.position.x === n.position.x && old.position.y === n.position.y && sameData(old.data, n.data)) return old;
    return n;
  });
}

function PlainCanvas() {
  const nodes: Node[] = [
    { id: "A", position: { x: 100, y: 120 }, data: { label: "A" } },
    { id: "B", position: { x: 420, y: 120 }, data: { label: "B" } },
  ];
  const edges: Edge[] = [{ id: "e:A->B", source: "A", target: "B" }];
  return (
    <div className="canvas-panel">
      <ReactFlow defaultNodes={nodes} defaultEdges={edges} fitView proOptions={{ hideAttribution: true }} />
    </div>
  );
}

function CanvasInner({ lib }: { lib: Library }) {
  const rf = useReactFlow();
  const allAssets = appStore((s) => s.allAssets);
  const folders = appStore((s) => s.folders);
  const canvasStates = appStore((s) => s.canvasStates);
  const detailId = appStore((s) => s.detailId);
  const scanning = appStore((s) => s.scanning);
  const showsDetail = appStore((s) => !!s.detailId && s.allAssets.some((a) => a.id === s.detailId));
  const theme = prefsStore((s) => s.theme);
  const flags = canvasDebugFlags();
  const colours = CANVAS_THEME[theme === "light" ? "light" : "dark"];
  const [helpOpen, setHelpOpen] = useState(false);

  const tree = useMemo(() => buildCanvasTree(lib, allAssets, folders), [lib, allAssets, folders]);
  const collapsed = useMemo(() => collapsedSet(canvasStates), [canvasStates]);
  const layout = useMemo(() => layoutCanvasTree(tree, collapsed), [tree, collapsed]);

  const previous = useRef<Map<string, CanvasFlowNode>>(new Map());
  const built = useMemo(() => {
    const list: CanvasFlowNode[] = layout.visible.map((node) => ({
      id: node.key,
      type: "zilo",
      position: placedPosition(layout.positions.get(node.key)!, canvasStates[node.key]),
      data: nodeData(node, collapsed, detailId, flags.noThumb),
      connectable: false,
    }));
    const out = reuseNodes(list, previous.current);
    previous.current = new Map(out.map((n) => [n.id, n] as const));
    return out;
  }, [layout, canvasStates, collapsed, detailId, flags.noThumb]);

  const edges = useMemo<Edge[]>(
    () =>
      layout.edges.map((e) => ({
        id: e.id,
        source: e.source,
        target: e.target,
        type: "default",
        selectable: false,
        style: { stroke: colours.edge, strokeWidth: 1.6 },
      })),
    [layout, colours.edge],
  );

  const [nodes, setNodes] = useState<CanvasFlowNode[]>(built);
  useEffect(() => {
    if (!canvasDebugFlags.getState().noNodes) setNodes(built);
  }, [built]);
  const onNodesChange = useCallback(
    (changes: NodeChange<CanvasFlowNode>[]) => setNodes((ns) => applyNodeChanges(changes, ns)),
    [],
  );

  // First fit: at 100 ms and 900 ms after the list becomes non-empty; a change
  // of the node count before the second fit starts both again.
  const fitted = useRef(false);
  useEffect(() => {
    if (fitted.current || nodes.length === 0) return;
    const first = setTimeout(() => void rf.fitView({ padding: FIT_PADDING }), 100);
    const second = setTimeout(() => {
      fitted.current = true;
      void rf.fitView({ padding: FIT_PADDING });
    }, 900);
    return () => {
      clearTimeout(first);
      clearTimeout(second);
    };
  }, [nodes.length, rf]);

  const pendingFit = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (pendingFit.current) clearTimeout(pendingFit.current);
  }, []);
  const fitSoon = () => {
    if (pendingFit.current) clearTimeout(pendingFit.current);
    pendingFit.current = setTimeout(() => {
      pendingFit.current = null;
      void rf.fitView({ padding: FIT_PADDING, duration: 300 });
    }, 120);
  };

  const autoLayout = () => {
    toastOnError(appStore.getState().clearCanvasPositions());
    fitSoon();
  };
  const collapsedEntries = Object.values(canvasStates).filter((s: CanvasNodeState) => s.collapsed);
  const expandAll = async () => {
    const keys = Object.values(appStore.getState().canvasStates)
      .filter((s) => s.collapsed)
      .map((s) => s.node_key);
    for (const key of keys) {
      try {
        await appStore.getState().toggleCanvasCollapsed(key, false);
      } catch {
        // A failed save shows the stored state again at the next reload.
      }
    }
    fitSoon();
  };

  const onNodeClick: NodeMouseHandler<CanvasFlowNode> = (_e, node) => {
    if (node.data.kind === "asset" && node.data.assetId) appStore.getState().setDetailId(node.data.assetId);
  };
  const onNodeDoubleClick: NodeMouseHandler<CanvasFlowNode> = (_e, node) => {
    if (node.data.childCount > 0) appStore.getState().toggleCanvasCollapsed(node.id, !node.data.collapsed).catch(() => {});
  };
  const onNodeDragStop: OnNodeDrag<CanvasFlowNode> = (_e, node, dragged) => {
    // Every node of a multi-node drag keeps where it was put.
    const moved = dragged.length ? dragged : [node];
    appStore
      .getState()
      .saveCanvasPositions(moved.map((n) => ({ node_key: n.id, x: n.position.x, y: n.position.y })))
      .catch(() => {});
    if (node.data.kind !== "folder") return;
    const over = rf
      .getIntersectingNodes(node)
      .find((n) => n.id !== node.id && ((n.data as CanvasNodeData).kind === "folder" || (n.data as CanvasNodeData).kind === "root"));
    if (!over) return;
    const overData = over.data as CanvasNodeData;
    const decision = folderDropDecision(node.data.relPath ?? "", node.data.label, overData.relPath ?? "", overData.label);
    const s = appStore.getState();
    if (decision.type === "reject") s.showToast(decision.message);
    else if (decision.type === "confirm") {
      const rel = node.data.relPath ?? "";
      s.askConfirm({
        title: decision.title,
        body: decision.body,
        detail: decision.detail,
        confirmLabel: decision.confirmLabel,
        onConfirm: async () => {
          const err = await appStore.getState().moveFolderPath(rel, decision.target);
          if (err) appStore.getState().showToast(`移动失败：${err}`);
        },
      });
    }
  };

  const miniColour = (n: Node) => colours.minimapNode[((n.data as CanvasNodeData)?.kind ?? "asset") as CanvasNodeKind];

  return (
    <div className={"canvas-panel" + (showsDetail && !flags.noDetail ? " with-detail" : "")}>
      <ReactFlow<CanvasFlowNode, Edge>
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onNodesChange={onNodesChange}
        onNodeClick={onNodeClick}
        onNodeDoubleClick={onNodeDoubleClick}
        onNodeDragStop={onNodeDragStop}
        nodesConnectable={false}
        nodesDraggable
        elementsSelectable
        minZoom={0.15}
        maxZoom={1.8}
        zoomOnDoubleClick={false}
        panOnScroll
        fitViewOptions={{ padding: FIT_PADDING }}
        proOptions={{ hideAttribution: true }}
        colorMode={theme === "light" ? "light" : "dark"}
      >
        {flags.noBackground ? null : <Background variant={BackgroundVariant.Dots} gap={22} size={1.4} color={colours.dots} />}
        {flags.noMinimap ? null : (
          <MiniMap
            className="canvas-minimap"
            position="bottom-right"
            pannable
            zoomable
            nodeStrokeWidth={0}
            nodeColor={miniColour}
            bgColor={colours.minimapBg}
            style={{ width: 170, height: 120, borderRadius: 14, border: `1px solid ${colours.minimapBorder}`, overflow: "hidden" }}
          />
        )}
      </ReactFlow>

      <div className="canvas-status">
        <div className="cs-title" data-testid="canvas-title">{`文件画布 · ${lib.name}`}</div>
        <div className="cs-count">{`${allAssets.length} 素材 · ${folders.length} 文件夹`}</div>
        <button
          type="button"
          className="link-btn cs-help-toggle"
          data-testid="canvas-help-toggle"
          title="操作说明"
          aria-expanded={helpOpen}
          onClick={() => setHelpOpen((o) => !o)}
        >
          {helpOpen ? "收起说明" : "操作说明"}
        </button>
        {helpOpen ? (
          <div className="cs-help" data-testid="canvas-help">
            {HELP_TEXT}
          </div>
        ) : null}
      </div>

      <div className="canvas-toolbar">
        <button type="button" className="btn sm" title="清除手动位置，恢复自动布局" onClick={autoLayout}>
          <IconSparkle size={14} />
          自动布局
        </button>
        <button type="button" className="btn sm" title="展开全部折叠节点" onClick={() => void expandAll()}>
          {"展开全部" + (collapsedEntries.length > 0 ? ` (${collapsedEntries.length})` : "")}
        </button>
        <span className="ct-group">
          <button type="button" className="btn sm" title="缩小" aria-label="缩小" onClick={() => void rf.zoomOut({ duration: 150 })}>
            <IconMinus size={14} />
          </button>
          <button type="button" className="btn sm" title="放大" aria-label="放大" onClick={() => void rf.zoomIn({ duration: 150 })}>
            <IconPlus size={14} />
          </button>
          <button type="button" className="btn sm" title="适应窗口" onClick={() => void rf.fitView({ padding: FIT_PADDING, duration: 300 })}>
            <IconCorners size={14} />
            适应
          </button>
        </span>
        <button
          type="button"
          className="btn sm"
          data-testid="canvas-refresh"
          title="重新扫描本地文件并刷新（在访达里改名 / 移动 / 新建的文件夹也会同步过来）"
          onClick={() => void appStore.getState().scanActive()}
        >
          <IconRefresh size={14} className={scanning ? "spin" : undefined} />
          刷新
        </button>
      </div>

      {scanning ? (
        <div className="canvas-scan-badge">
          <span className="csb-dot" />
          正在扫描素材…
        </div>
      ) : null}

      {flags.noDetail ? null : <DetailPanel floating />}
    </div>
  );
}

export function CanvasView() {
  const lib = appStore((s) => s.libraries.find((l) => l.id === s.activeLibId) ?? null);
  const plain = canvasDebugFlags((s) => s.plain);
  if (!lib) return <div className="canvas-empty">还没有素材库，先在「素材库」视图导入一个文件夹吧。</div>;
  if (plain) {
    return (
      <ReactFlowProvider>
        <PlainCanvas />
      </ReactFlowProvider>
    );
  }
  return (
    <ReactFlowProvider>
      <CanvasInner key={lib.id} lib={lib} />
    </ReactFlowProvider>
  );
}
