// The smart-folder rule editor: name, enabled switch, conditions combined by
// all or any, a live estimate, and a save that selects the saved folder.
import { useEffect, useMemo, useRef, useState } from "react";
import { appStore } from "../../core/appStore";
import { IconLayers, IconPlus, IconSparkle } from "../../app/icons";
import { DialogFrame, DialogHead } from "../dialogs/DialogFrame";
import { useEstimate, type Estimate } from "./estimate";
import { RuleRowEditor } from "./RuleRowEditor";
import {
  convertRows, formula, loadEditorState, missingTagNames, newRow, rulesJsonText, type EditorState, type Match,
} from "./rules";
import "../../styles/rules.css";

function EstimateBox({ estimate, formulaText }: { estimate: Estimate; formulaText: string }) {
  let left;
  switch (estimate.state) {
    case "ok":
      left = (
        <span>
          <b>{estimate.count}</b> 个素材
        </span>
      );
      break;
    case "loading":
      left = (
        <span className="sf-loading">
          <i className="sf-pulse" />
          正在按规则匹配…
        </span>
      );
      break;
    case "failed":
      left = <span className="sf-failed">预估失败：{estimate.error}</span>;
      break;
    default:
      left = <span className="sf-hint">{estimate.hint}</span>;
  }
  const examples = estimate.state === "ok" && estimate.names.length > 0;
  return (
    <div className={"sf-preview" + (estimate.state === "ok" ? " ok" : "")}>
      <div className="sf-preview-left">
        <span className="sf-preview-label">实时匹配预估</span>
        {left}
      </div>
      <div className="sf-preview-right">
        {examples && estimate.state === "ok" ? (
          <>
            <span className="sf-examples-label">命中示例</span>
            {estimate.names.map((n, i) => (
              <span key={i} className="sf-example">
                {n}
              </span>
            ))}
            {estimate.count > estimate.names.length ? (
              <span className="sf-example">+{estimate.count - estimate.names.length}</span>
            ) : null}
          </>
        ) : (
          <span className="sf-formula">{formulaText}</span>
        )}
      </div>
    </div>
  );
}

export function RuleEditor() {
  const open = appStore((s) => s.sfModal.open);
  const editingId = appStore((s) => s.sfModal.editingId);
  const libraryId = appStore((s) => s.activeLibId);
  const tags = appStore((s) => s.tags);

  const [st, setSt] = useState<EditorState>(() =>
    loadEditorState(appStore.getState().smartFolders.find((s) => s.id === editingId)),
  );
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const savingRef = useRef(false);

  // Each opening, or a switch to another smart folder, reloads from the store.
  const loadedFor = useRef<string | null | undefined>(editingId);
  useEffect(() => {
    if (loadedFor.current === editingId) return;
    loadedFor.current = editingId;
    setSt(loadEditorState(appStore.getState().smartFolders.find((s) => s.id === editingId)));
  }, [editingId]);

  useEffect(() => {
    if (open) nameRef.current?.focus();
  }, [open, editingId]);

  const conversion = useMemo(() => convertRows(st.rows), [st.rows]);
  const allRules = useMemo(() => [...conversion.rules, ...st.advanced], [conversion.rules, st.advanced]);
  const estimate = useEstimate(open, libraryId, allRules, st.match, conversion.error);
  const missing = useMemo(() => missingTagNames(st.rows, tags.map((t) => t.name)), [st.rows, tags]);

  if (!open) return null;

  const editing = !!editingId && appStore.getState().smartFolders.some((s) => s.id === editingId);
  const title = editing ? "编辑智能文件夹" : "新建智能文件夹";
  const close = () => appStore.getState().closeSfModal();
  const update = (patch: Partial<EditorState>) => setSt((s) => ({ ...s, ...patch }));

  const save = async () => {
    const name = st.name.trim();
    if (!name) {
      update({ error: "请先给智能文件夹起个名字" });
      nameRef.current?.focus();
      return;
    }
    if (st.rows.length === 0 && st.advanced.length === 0) {
      update({ error: "至少添加一条条件（例如：类型、标签、日期、大小）" });
      return;
    }
    if (conversion.error) {
      update({ error: conversion.error });
      return;
    }
    if (savingRef.current) return;
    savingRef.current = true;
    update({ error: null });
    setSaving(true);
    const enabled = st.enabled;
    const estimateAtSave = estimate;
    let saved;
    try {
      saved = await appStore
        .getState()
        .saveSmartFolder(editing ? editingId : null, name, rulesJsonText(conversion.rules, st.advanced, st.match, enabled), enabled);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
    if (!saved) return;
    const s = appStore.getState();
    s.closeSfModal();
    void s.setFilter({ type: "smart", smartId: saved.id });
    if (!enabled) s.showToast(`已保存「${saved.name}」，规则当前为停用状态，可随时在侧栏启用`);
    else if (estimateAtSave.state === "ok")
      s.showToast(`已保存并实时生效：智能文件夹「${saved.name}」匹配 ${estimateAtSave.count} 个素材`);
    else s.showToast(`已保存并实时生效：智能文件夹「${saved.name}」`);
  };

  const setMatch = (m: Match) => update({ match: m });
  const addRow = () => setSt((s) => ({ ...s, rows: [...s.rows, newRow(s.rows.length === 0 ? "kind" : "tag")] }));

  return (
    <DialogFrame label={title} className="modal sf-modal" onMaskPress={close} width={720}>
      <DialogHead
        icon={<IconSparkle size={18} />}
        title={title}
        subtitle="可视化组合规则 · 保存后立即生效 · 源文件只读"
        onClose={close}
      />
      <div className="modal-body">
        <div className="sf-top">
          <label className="sf-name">
            <span className="sf-field-label">名称</span>
            <input
              ref={nameRef}
              className="sf-name-input"
              placeholder="例如：近期交付素材"
              aria-label="智能文件夹名称"
              value={st.name}
              onChange={(e) => update({ name: e.target.value })}
            />
          </label>
          <button
            type="button"
            role="switch"
            aria-checked={st.enabled}
            className={"sf-switch" + (st.enabled ? " on" : "")}
            title={st.enabled ? "点击停用规则" : "点击启用规则"}
            onClick={() => update({ enabled: !st.enabled })}
          >
            <span className="sf-switch-track">
              <span className="sf-switch-knob" />
            </span>
            <span className="sf-switch-texts">
              <b>{st.enabled ? "规则已启用" : "规则已停用"}</b>
              <small>{st.enabled ? "保存后实时参与筛选" : "保留配置但不参与筛选"}</small>
            </span>
          </button>
        </div>

        <div className="sf-combo">
          <IconLayers size={15} />
          <span className="sf-combo-title">条件组合</span>
          <span className="sf-combo-count">{st.rows.length} 条条件</span>
          <span className="sf-match" role="group" aria-label="条件组合方式">
            <button type="button" className={"sf-match-btn" + (st.match === "all" ? " on" : "")} onClick={() => setMatch("all")}>
              全部满足 <span className="sf-match-tag">AND</span>
            </button>
            <button type="button" className={"sf-match-btn" + (st.match === "any" ? " on" : "")} onClick={() => setMatch("any")}>
              任一满足 <span className="sf-match-tag">OR</span>
            </button>
          </span>
        </div>

        <div className="sf-rules">
          {st.rows.map((row, i) => (
            <RuleRowEditor
              key={row.uid}
              row={row}
              index={i}
              tags={tags}
              missingTags={missing}
              onChange={(next) => setSt((s) => ({ ...s, rows: s.rows.map((r) => (r.uid === row.uid ? next : r)) }))}
              onDelete={() => setSt((s) => ({ ...s, error: null, rows: s.rows.filter((r) => r.uid !== row.uid) }))}
            />
          ))}
        </div>

        <div className="sf-add">
          <button type="button" className="btn sm" onClick={addRow}>
            <IconPlus size={13} />
            添加条件
          </button>
          <span className="sf-add-hint">类型 / 标签 / 文件名 / 日期 / 大小 / 收藏 / 未打标签</span>
        </div>

        {st.advanced.length > 0 ? (
          <div className="sf-advanced">另有 {st.advanced.length} 条原有高级规则会原样保留，不在此处可视化编辑。</div>
        ) : null}

        <EstimateBox estimate={estimate} formulaText={formula(allRules, st.match, conversion.error)} />

        {st.error ? (
          <div className="sf-error" role="alert">
            {st.error}
          </div>
        ) : null}
      </div>
      <div className="modal-foot sf-foot">
        <span className="sf-foot-note">保存后立即重算当前智能文件夹；停用后可在侧栏随时重新启用。</span>
        <button type="button" className="btn" onClick={close}>
          取消
        </button>
        <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
          {saving ? "保存中…" : "保存并生效"}
        </button>
      </div>
    </DialogFrame>
  );
}
