// The name dialog: creates an empty file in a folder, or renames an asset's
// file. Name rules are the backend's; its refusals stay here as the error.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { appStore, type NamePromptRequest } from "../../core/appStore";
import { IconPen, IconPlus } from "../../app/icons";
import { DialogFrame, DialogHead } from "./DialogFrame";

const FORBIDDEN = ["/", "\\", ":", "*", "?", '"', "<", ">", "|"].join(" ");

/** The part of a file name preselected for renaming: the stem, or all of it. */
export function stemRange(name: string): [number, number] {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? [0, dot] : [0, name.length];
}

export function NamePrompt() {
  const req = appStore((s) => s.namePrompt);
  const libraries = appStore((s) => s.libraries);
  const activeLibId = appStore((s) => s.activeLibId);
  const folders = appStore((s) => s.folders);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setError(null);
    setBusy(false);
    busyRef.current = false;
    if (!req) return;
    setText(req.mode === "rename-asset" ? req.initial : "");
    const timer = setTimeout(() => {
      const el = inputRef.current;
      if (!el) return;
      el.focus();
      if (req.mode === "rename-asset") el.setSelectionRange(...stemRange(el.value));
      else el.select();
    }, 40);
    return () => clearTimeout(timer);
  }, [req]);

  if (!req) return null;
  const rename = req.mode === "rename-asset";
  const close = () => appStore.getState().closeNamePrompt();
  const closeUnlessBusy = () => {
    if (!busyRef.current) close();
  };

  const submit = async () => {
    if (busyRef.current) return;
    const name = text.trim();
    if (!name) {
      setError("文件名不能为空");
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    const mine: NamePromptRequest = req;
    const s = appStore.getState();
    const err = rename ? await s.renameAssetById(mine.assetId ?? "", name) : await s.createFile(mine.parent, name);
    if (appStore.getState().namePrompt !== mine) {
      // Closed (Escape) or replaced while the action ran: its failure would go unseen here.
      if (err) appStore.getState().showToast(err);
      return;
    }
    busyRef.current = false;
    setBusy(false);
    if (err) setError(err);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const libName = libraries.find((l) => l.id === activeLibId)?.name ?? "素材库";
  const location = rename ? req.initial : req.parent || `根目录 · ${libName}`;
  const knownParent = !req.parent || folders.some((f) => f.rel_path === req.parent);
  const title = rename ? "重命名文件" : "新建文件";

  return (
    <DialogFrame
      label={title}
      className="modal name-modal"
      testId="name-modal"
      dataMode={req.mode}
      maskTestId="name-mask"
      onMaskPress={closeUnlessBusy}
      width={480}
    >
      <DialogHead
        icon={rename ? <IconPen size={18} /> : <IconPlus size={18} />}
        title={title}
        subtitle={rename ? "磁盘改名 + 索引迁移 · 标签保留" : "真实创建空文件 · 带扩展名 · 重名拒绝"}
        onClose={closeUnlessBusy}
        closeDisabled={busy}
      />
      <div className="modal-body">
        <div className="np-locate-row">
          <span className="np-label">位置</span>
          <span className="np-locate" data-testid="name-locate">
            {location}
          </span>
        </div>
        <label className="np-field">
          <span className="np-label">{rename ? "新文件名（含扩展名）" : "文件名（含扩展名）"}</span>
          <input
            ref={inputRef}
            className="np-input"
            placeholder="例如：会议记录.md / todo.txt"
            aria-label="文件名"
            data-testid="name-input"
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={onKeyDown}
          />
        </label>
        <div className="np-hint">
          {rename
            ? "同级重名会被拦下；改扩展名会改变预览方式"
            : `需要带扩展名（如 .md .txt），不能包含 ${FORBIDDEN}` + (knownParent ? "" : " · 将落在此目录")}
        </div>
        {error ? (
          <div className="np-error" data-testid="name-error" role="alert">
            {error}
          </div>
        ) : null}
      </div>
      <div className="modal-foot np-foot">
        <span className="np-foot-note">
          {rename ? `${req.initial} → ${text.trim() || "…"}` : `在「${req.parent || "根目录"}」下新建`}
        </span>
        <button type="button" className="btn" disabled={busy} onClick={closeUnlessBusy}>
          取消
        </button>
        <button type="button" className="btn primary" data-testid="name-submit" disabled={busy} onClick={() => void submit()}>
          {busy ? "处理中…" : rename ? "改名" : "新建"}
        </button>
      </div>
    </DialogFrame>
  );
}
