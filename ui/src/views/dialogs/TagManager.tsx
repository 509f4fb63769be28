// The tag manager: create, rename and delete tags; renames and deletions ask
// for confirmation first. Only the local index changes, never a source file.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { appStore } from "../../core/appStore";
import type { Tag } from "../../core/types";
import { safeHex } from "../../core/vocab";
import { IconTag } from "../../app/icons";
import { DialogFrame, DialogHead } from "./DialogFrame";
import { checkNewTag, checkRename, deleteDetail } from "./tagChecks";

const NO_COLOR = "#96a08c";

export function TagManager() {
  const open = appStore((s) => s.tagModalOpen);
  const tags = appStore((s) => s.tags);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editText, setEditText] = useState("");
  const [newText, setNewText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const editRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setEditingId(null);
    setEditText("");
    setNewText("");
    setError(null);
  }, [open]);

  useEffect(() => {
    if (editingId) editRef.current?.focus();
  }, [editingId]);

  if (!open) return null;
  const close = () => appStore.getState().closeTagModal();

  const startRename = (t: Tag) => {
    setError(null);
    setEditingId(t.id);
    setEditText(t.name);
  };
  const stopRename = () => {
    setEditingId(null);
    setError(null);
  };

  const saveRename = (t: Tag) => {
    const check = checkRename(editText, t, tags);
    if (check.kind === "error") {
      setError(check.message);
      return;
    }
    if (check.kind === "unchanged") {
      setEditingId(null);
      return;
    }
    setError(null);
    appStore.getState().askConfirm({
      title: "重命名标签",
      body: `确认将标签「${t.name}」重命名为「${check.name}」？`,
      detail: `${t.count} 个已关联素材会同步显示新名称；标签颜色和关联关系保持不变。`,
      confirmLabel: "确认重命名",
      onConfirm: async () => {
        if (await appStore.getState().renameTag(t.id, check.name)) setEditingId((id) => (id === t.id ? null : id));
      },
    });
  };

  const askDelete = (t: Tag) => {
    setError(null);
    appStore.getState().askConfirm({
      title: "删除标签",
      body: `确认删除标签「${t.name}」？`,
      detail: deleteDetail(t.count),
      confirmLabel: "确认删除",
      danger: true,
      onConfirm: async () => {
        await appStore.getState().deleteTag(t.id);
        setEditingId((id) => (id === t.id ? null : id));
      },
    });
  };

  const create = async () => {
    const check = checkNewTag(newText, tags);
    if (check.kind === "nothing") return;
    if (check.kind === "error") {
      setError(check.message);
      return;
    }
    setError(null);
    const tag = await appStore.getState().createTag(check.name);
    if (tag) {
      setNewText("");
      appStore.getState().showToast(`已新建标签「${check.name}」`);
    }
  };

  const onNewKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void create();
    }
  };

  const sum = tags.reduce((n, t) => n + (t.count || 0), 0);

  return (
    <DialogFrame label="标签管理" className="modal tag-modal" onMaskPress={close} width={560}>
      <DialogHead
        icon={<IconTag size={18} />}
        title="标签管理"
        subtitle="重命名与删除都需要二次确认 · 只改本地索引，不改源文件"
        onClose={close}
      />
      <div className="modal-body">
        <div className="tm-new">
          <input
            className="tm-input"
            placeholder="新建标签名称，回车创建…"
            aria-label="新建标签名称"
            value={newText}
            onChange={(e) => setNewText(e.target.value)}
            onKeyDown={onNewKey}
          />
          <button type="button" className="btn primary sm" disabled={!newText.trim()} onClick={() => void create()}>
            新建
          </button>
        </div>
        {tags.length === 0 ? (
          <div className="tm-empty">还没有标签。可以在上方新建，或选中素材后在右侧详情面板里添加。</div>
        ) : (
          <>
            <div className="tm-summary">
              <span>
                共 {tags.length} 个标签 · 关联 {sum} 次
              </span>
              <span className="tm-hint">删除标签会同步从所有素材上移除</span>
            </div>
            <div className="tm-list">
              {tags.map((t) =>
                editingId === t.id ? (
                  <div key={t.id} className="tm-row editing">
                    <span className="dot" style={{ background: safeHex(t.color, NO_COLOR) }} />
                    <input
                      ref={editRef}
                      className="tm-input"
                      aria-label={`重命名标签 ${t.name}`}
                      value={editText}
                      onChange={(e) => setEditText(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          saveRename(t);
                        } else if (e.key === "Escape") {
                          e.preventDefault();
                          e.stopPropagation();
                          setEditingId(null);
                        }
                      }}
                    />
                    <span className="tm-count">{t.count} 个素材</span>
                    <button type="button" className="btn primary sm" onClick={() => saveRename(t)}>
                      保存
                    </button>
                    <button type="button" className="btn sm" onClick={stopRename}>
                      取消
                    </button>
                  </div>
                ) : (
                  <div key={t.id} className="tm-row">
                    <span className="dot" style={{ background: safeHex(t.color, NO_COLOR) }} />
                    <span className="tm-name" title={t.name}>
                      {t.name}
                    </span>
                    <span className="tm-count">{t.count} 个素材</span>
                    <button type="button" className="btn sm" title={`重命名标签 ${t.name}`} onClick={() => startRename(t)}>
                      重命名
                    </button>
                    <button type="button" className="btn sm tm-delete" title={`删除标签 ${t.name}`} onClick={() => askDelete(t)}>
                      删除
                    </button>
                  </div>
                ),
              )}
            </div>
          </>
        )}
        {error ? (
          <div className="tm-error" role="alert">
            {error}
          </div>
        ) : null}
      </div>
      <div className="modal-foot tm-foot">
        <span className="tm-foot-note">提示：删除、重命名都会先弹出确认框，不会误操作。</span>
        <button type="button" className="btn primary" onClick={close}>
          完成
        </button>
      </div>
    </DialogFrame>
  );
}
