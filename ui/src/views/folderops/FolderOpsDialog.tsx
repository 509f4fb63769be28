// The folder dialog: create a folder, rename one, or move one under another
// parent. Names are checked on the page first; the backend's refusals stay in
// the dialog as its error.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { appStore, type FolderOpsRequest } from "../../core/appStore";
import { IconCheck, IconFolder } from "../../app/icons";
import { DialogFrame, DialogHead } from "../dialogs/DialogFrame";
import { FORBIDDEN_FOLDER_CHARS, checkFolderName, lastName, moveTargets, parentRel, siblingNames } from "./folderName";
import "./folderops.css";

const MODES = {
  create: { title: "新建文件夹", subtitle: "本地真实创建 · 建在当前选中位置下 · 列表与文件画布即时刷新", submit: "新建" },
  rename: { title: "重命名文件夹", subtitle: "磁盘文件夹与文件画布节点同步改名 · 标签随迁", submit: "重命名" },
  move: { title: "移动文件夹", subtitle: "选择新的上级文件夹 · 磁盘移动后节点层级同步", submit: "移动到此处" },
} as const;

const NAME_HINT = `不能包含 ${FORBIDDEN_FOLDER_CHARS.join(" ")}，不能以 . 开头；同级重名会被拦下。`;

export function FolderOpsDialog() {
  const req = appStore((s) => s.folderOps);
  const busy = appStore((s) => s.folderBusy);
  const folders = appStore((s) => s.folders);
  const libName = appStore((s) => s.libraries.find((l) => l.id === s.activeLibId)?.name ?? "素材库");
  const [text, setText] = useState("");
  const [parent, setParent] = useState("");
  const [error, setError] = useState<string | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setError(null);
    if (!req) return;
    setParent(req.mode === "create" ? req.target : "");
    setText(req.mode === "rename" ? lastName(req.target) : "");
    if (req.mode === "move") return;
    const timer = setTimeout(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    }, 30);
    return () => clearTimeout(timer);
  }, [req]);

  if (!req) return null;
  const mode = MODES[req.mode];
  const close = () => appStore.getState().closeFolderOps();
  const rootLabel = `根目录 · ${libName}`;

  const finish = (mine: FolderOpsRequest, err: string | null) => {
    if (appStore.getState().folderOps !== mine) {
      // The dialog was closed while the action ran: its failure would go unseen there.
      if (err) appStore.getState().showToast(err);
      return;
    }
    if (err) {
      setError(err);
      if (mine.mode !== "move") inputRef.current?.focus();
    } else close();
  };

  const submit = async () => {
    if (appStore.getState().folderBusy) return;
    setError(null);
    const mine = req;
    const s = appStore.getState();
    if (mine.mode === "move") {
      finish(mine, await s.moveFolderPath(mine.target, parent));
      return;
    }
    const where = mine.mode === "create" ? parent : parentRel(mine.target);
    const problem = checkFolderName(text, siblingNames(folders, where));
    if (problem) {
      setError(problem);
      inputRef.current?.focus();
      return;
    }
    const name = text.trim();
    finish(mine, mine.mode === "create" ? await s.createFolder(parent, name) : await s.renameFolderPath(mine.target, name));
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

  let footNote: string;
  if (req.mode === "rename") footNote = `当前：「${lastName(req.target)}」→「${text.trim() || "…"}」`;
  else if (req.mode === "move") footNote = `当前：移到「${parent || "根目录"}」`;
  else footNote = `当前：在「${parent || "根目录"}」下新建`;

  return (
    <DialogFrame
      label={mode.title}
      className="modal folder-modal"
      testId="folder-ops-modal"
      dataMode={req.mode}
      maskTestId="folder-ops-mask"
      onMaskPress={close}
      width={480}
    >
      <DialogHead icon={<IconFolder size={18} />} title={mode.title} subtitle={mode.subtitle} onClose={close} />
      <div className="modal-body">
        {req.mode === "move" ? (
          <>
            <div className="fo-locate-row">
              <span className="fo-label">当前</span>
              <span className="fo-locate" data-testid="folder-ops-locate">
                {req.target}
              </span>
            </div>
            <div className="fo-targets" role="listbox" aria-label="选择新的上级文件夹">
              <MoveOption label={rootLabel} testId="folder-move-target-root" depth={1} chosen={parent === ""} onPick={() => {
                setParent("");
                setError(null);
              }} />
              {moveTargets(folders, req.target).map((f) => (
                <MoveOption
                  key={f.rel_path}
                  label={f.name || lastName(f.rel_path)}
                  testId={`folder-move-target-${f.rel_path}`}
                  depth={f.depth}
                  chosen={parent === f.rel_path}
                  onPick={() => {
                    setParent(f.rel_path);
                    setError(null);
                  }}
                />
              ))}
            </div>
            <div className="fo-hint">不能移动到自身或其子文件夹下；目标已存在同名文件夹时会被拦下。</div>
          </>
        ) : (
          <>
            <div className="fo-locate-row">
              <span className="fo-label">位置</span>
              <span className="fo-locate" data-testid="folder-ops-locate">
                {req.mode === "create" ? parent || rootLabel : req.target}
              </span>
            </div>
            <label className="fo-field">
              <span className="fo-label">文件夹名</span>
              <input
                ref={inputRef}
                className="fo-input"
                placeholder="例如：客户交付、2026-01 拍摄"
                aria-label="文件夹名"
                data-testid="folder-ops-input"
                value={text}
                onChange={(e) => {
                  setText(e.target.value);
                  setError(null);
                }}
                onKeyDown={onKeyDown}
              />
            </label>
            <div className="fo-hint">{NAME_HINT}</div>
          </>
        )}
        {error ? (
          <div className="fo-error" role="alert" data-testid="folder-ops-error">
            {error}
          </div>
        ) : null}
      </div>
      <div className="modal-foot">
        <span className="modal-foot-note fo-foot-note">{footNote}</span>
        <button type="button" className="btn" onClick={close}>
          取消
        </button>
        <button type="button" className="btn primary" data-testid="folder-ops-submit" disabled={busy} onClick={() => void submit()}>
          {busy ? "处理中…" : mode.submit}
        </button>
      </div>
    </DialogFrame>
  );
}

function MoveOption(p: { label: string; testId: string; depth: number; chosen: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      role="option"
      aria-selected={p.chosen}
      className={"fo-target" + (p.chosen ? " chosen" : "")}
      data-testid={p.testId}
      style={{ paddingLeft: 12 + (Math.max(1, p.depth) - 1) * 14 }}
      onClick={p.onPick}
    >
      <IconFolder size={14} />
      <span className="fo-target-name">{p.label}</span>
      {p.chosen ? <IconCheck size={14} className="fo-check" /> : null}
    </button>
  );
}
