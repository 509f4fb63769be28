// The floating bar for a multi-selection, and its batch tag panel.
import { useEffect, useState } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import { positionsOf } from "../../core/sharing";
import { safeHex } from "../../core/vocab";
import { IconChevron, IconClose, IconStar, IconTag, IconTrash } from "../../app/icons";

export const markedToast = (n: number) => `已标记 ${n} 项待删除（仅本地标记，不会删除源文件）`;

/** Marks the selection pending-delete (local only) and says so. */
export function markSelection(ids: string[]): void {
  if (!ids.length) return;
  prefsStore.getState().setMarked(ids, true);
  appStore.getState().showToast(markedToast(ids.length));
}

/** Batch new-tag-and-add: creates the tag when needed, then adds it to the selection. */
export async function addNewBatchTag(raw: string, ids: string[]): Promise<boolean> {
  const name = raw.trim();
  if (!name) return false;
  const s = appStore.getState();
  if (name.includes(",")) {
    s.showToast("标签名不能包含逗号");
    return false;
  }
  const tag = s.tags.find((t) => t.name === name);
  if (!tag) return s.batchAddNewTag(name, ids);
  await s.batchSetTag(tag.id, ids, true);
  return true;
}

function BatchTagPanel({ ids, onClose, input, setInput }: { ids: string[]; onClose: () => void; input: string; setInput: (v: string) => void }) {
  const tags = appStore((s) => s.tags);
  const assets = appStore((s) => s.allAssets);
  const n = ids.length;
  const chosen = [...positionsOf(assets, ids).values()].map((i) => assets[i]);
  const submit = () => {
    const name = input.trim();
    if (!name) return;
    if (!name.includes(",")) setInput("");
    toastOnError(addNewBatchTag(name, ids));
  };
  return (
    <div className="batch-panel" role="dialog" aria-label="批量标签">
      <div className="bp-head">
        <b>批量标签</b>
        <span className="bp-sub">已选 {n} 项</span>
        <button type="button" className="icon-btn sm" aria-label="关闭批量标签面板" title="关闭批量标签面板" onClick={onClose}>
          <IconClose size={13} />
        </button>
      </div>
      {tags.length === 0 ? (
        <div className="bp-empty">还没有标签。在下方输入名称新建标签，即可一次性添加到所选素材。</div>
      ) : (
        <div className="bp-list">
          {tags.map((t) => {
            const k = chosen.filter((a) => (a.tags ?? []).some((x) => x.id === t.id)).length;
            const state = k === n ? " all" : k > 0 ? " some" : "";
            return (
              <div key={t.id} className="bp-row">
                <span className="dot" style={{ background: safeHex(t.color, "") || "var(--accent)" }} />
                <span className="bp-name">{t.name}</span>
                <span className={"bp-count" + state}>已含 {k}/{n}</span>
                <button
                  type="button"
                  className="btn sm"
                  disabled={k === n}
                  title={`为所选 ${n} 项添加标签「${t.name}」`}
                  onClick={() => toastOnError(appStore.getState().batchSetTag(t.id, ids, true))}
                >
                  添加
                </button>
                <button
                  type="button"
                  className="btn sm"
                  disabled={k === 0}
                  title={`从所选 ${n} 项移除标签「${t.name}」`}
                  onClick={() => toastOnError(appStore.getState().batchSetTag(t.id, ids, false))}
                >
                  移除
                </button>
              </div>
            );
          })}
        </div>
      )}
      <div className="bp-new">
        <input
          type="text"
          placeholder="新建标签并添加到所选…"
          aria-label="新建标签名称（批量）"
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") submit();
          }}
        />
        <button type="button" className="btn primary sm" disabled={!input.trim()} onClick={submit}>
          新建并添加
        </button>
      </div>
      <div className="bp-foot">添加 / 移除会立即写入本地索引；每次操作后都可在提示条点「撤销」恢复。</div>
    </div>
  );
}

export function BatchBar() {
  const selected = appStore((s) => s.selected);
  const marked = prefsStore((s) => s.marked);
  const batchAutoOpen = prefsStore((s) => s.batchAutoOpen);
  const [panelOpen, setPanelOpen] = useState(false);
  const [input, setInput] = useState("");
  const n = selected.length;
  const markCount = Object.keys(marked).length;

  useEffect(() => {
    if (n < 2) {
      setPanelOpen(false);
      setInput("");
    } else if (batchAutoOpen) {
      setPanelOpen(true);
      prefsStore.getState().setBatchAutoOpen(false);
    }
  }, [n, batchAutoOpen]);

  if (n < 2) return null;
  return (
    <>
      {panelOpen ? <BatchTagPanel ids={selected} onClose={() => setPanelOpen(false)} input={input} setInput={setInput} /> : null}
      <div className="batch-bar">
        <span className="bb-count">
          <b>{n}</b> 项已选
        </span>
        <button type="button" className="btn sm" title="打开批量标签面板" aria-expanded={panelOpen} onClick={() => setPanelOpen(!panelOpen)}>
          <IconTag size={13} />
          批量标签
          <IconChevron size={12} down={panelOpen} />
        </button>
        <span className="bb-sep" />
        <button type="button" className="btn sm" onClick={() => toastOnError(appStore.getState().toggleFavorite(selected, true))}>
          <IconStar size={13} filled />
          收藏
        </button>
        <button type="button" className="btn sm" onClick={() => toastOnError(appStore.getState().toggleFavorite(selected, false))}>
          取消收藏
        </button>
        <button type="button" className="btn sm" onClick={() => markSelection(selected)}>
          <IconTrash size={13} />
          标记待删
        </button>
        {markCount > 0 ? (
          <button
            type="button"
            className="btn sm"
            onClick={() => {
              prefsStore.getState().clearMarked();
              appStore.getState().showToast("已清除全部待删除标记");
            }}
          >
            清除标记 ({markCount})
          </button>
        ) : null}
        <button type="button" className="btn sm" onClick={() => appStore.getState().setSelected([])}>
          清空选择
        </button>
      </div>
    </>
  );
}
