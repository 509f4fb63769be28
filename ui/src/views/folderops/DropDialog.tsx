// The drop dialog: files dropped on the window are imported (copied or moved
// in) or, when they are assets of this library, moved to the target folder,
// with a policy for names that already exist there.
import { useEffect, useRef, useState } from "react";
import { appStore, type DropState } from "../../core/appStore";
import { IconCheck, IconFolder } from "../../app/icons";
import { DialogHead } from "../dialogs/DialogFrame";
import "../../styles/dialogs.css";
import "./folderops.css";

type Mode = "copy" | "move";
type Policy = "both" | "replace" | "cancel";

const POLICY_HINTS: Record<Policy, string> = {
  both: "同名项自动加序号（如「文件 2」），两份都保留",
  replace: "目标同名项会被新文件替换",
  cancel: "遇到同名项就跳过，原文件不动",
};

/** "a、b、c 等" for the first three conflicting names. */
export function conflictNames(conflicts: readonly string[]): string {
  return conflicts.slice(0, 3).join("、") + (conflicts.length > 3 ? " 等" : "");
}

function Choice(p: { label: string; testId: string; on: boolean; danger?: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={p.on}
      className={"chip dd-choice" + (p.on ? " on" : "") + (p.danger ? " danger" : "")}
      data-testid={p.testId}
      onClick={p.onPick}
    >
      {p.on ? <IconCheck size={13} /> : null}
      {p.label}
    </button>
  );
}

export function DropDialog() {
  const ds = appStore((s) => s.dropState);
  const libName = appStore((s) => s.libraries.find((l) => l.id === s.activeLibId)?.name ?? "素材库");
  const [mode, setMode] = useState<Mode>("copy");
  const [policy, setPolicy] = useState<Policy>("both");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);

  useEffect(() => {
    setMode(ds?.kind === "move" ? "move" : "copy");
    setPolicy("both");
    setError(null);
    setBusy(false);
    busyRef.current = false;
  }, [ds]);

  if (!ds) return null;
  const isImport = ds.kind === "import";
  const word = isImport ? "拖入素材库" : "移动到文件夹";
  const target = ds.target || `根目录 · ${libName}`;
  const close = () => {
    if (!busyRef.current) appStore.getState().closeDropState();
  };

  const submit = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setError(null);
    const mine: DropState = ds;
    const err = await appStore.getState().runDrop(isImport ? mode : "move", policy);
    if (appStore.getState().dropState !== mine) return; // done (closed by the action) or replaced
    busyRef.current = false;
    setBusy(false);
    if (err) setError(err);
  };

  let footNote: string;
  if (!isImport) footNote = "磁盘真实移动 · 标签与画布位置随迁";
  else footNote = mode === "copy" ? "源文件保持不动" : "源文件移动到目标位置";

  return (
    <div
      className="modal-mask"
      data-testid="drop-mask"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div
        className="modal-panel modal drop-modal"
        role="dialog"
        aria-modal="true"
        aria-label={word}
        data-testid="drop-modal"
        data-kind={ds.kind}
        style={{ width: 560 }}
      >
        <DialogHead
          icon={<IconFolder size={18} />}
          title={`${word} · ${ds.count} 项`}
          subtitle={`目标「${target}」` + (isImport ? " · 默认复制，不覆盖原文件" : "")}
          onClose={close}
          closeDisabled={busy}
        />
        <div className="modal-body">
          {isImport ? (
            <div className="dd-row">
              <span className="fo-label">方式</span>
              <div className="dd-choices" role="radiogroup" aria-label="导入方式">
                <Choice label="复制导入" testId="drop-mode-copy" on={mode === "copy"} onPick={() => setMode("copy")} />
                <Choice label="移动导入" testId="drop-mode-move" on={mode === "move"} onPick={() => setMode("move")} />
              </div>
            </div>
          ) : null}
          {ds.conflicts.length > 0 ? (
            <div className="dd-conflicts">
              <div className="dd-conflict-line">
                {`目标已有同名 ${ds.conflicts.length} 项：`}
                <b>{conflictNames(ds.conflicts)}</b>
              </div>
              <div className="dd-choices" role="radiogroup" aria-label="重名冲突处理">
                <Choice label="保留两者" testId="drop-conflict-both" on={policy === "both"} onPick={() => setPolicy("both")} />
                <Choice label="替换" testId="drop-conflict-replace" danger on={policy === "replace"} onPick={() => setPolicy("replace")} />
                <Choice label="取消" testId="drop-conflict-cancel" on={policy === "cancel"} onPick={() => setPolicy("cancel")} />
              </div>
              <div className="fo-hint">{POLICY_HINTS[policy]}</div>
            </div>
          ) : null}
          {error ? (
            <div className="fo-error" role="alert" data-testid="drop-error">
              {error}
            </div>
          ) : null}
        </div>
        <div className="modal-foot">
          <span className="modal-foot-note">{footNote}</span>
          <button type="button" className="btn" disabled={busy} onClick={close}>
            取消
          </button>
          <button type="button" className="btn primary" data-testid="drop-submit" disabled={busy} onClick={() => void submit()}>
            {busy ? "处理中…" : isImport && mode === "copy" ? "复制到此处" : "移动到此处"}
          </button>
        </div>
      </div>
    </div>
  );
}
