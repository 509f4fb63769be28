// The cleanup plan dialog, over the duplicates dialog. Three faces: the plan
// with its precheck before anything moves, the failure of an execution, and
// the result of an execution (with the restore of that batch).
import type { ReactNode } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import type { CleanupItem, CleanupOutcome, CleanupPlan, RestoreOutcome } from "../../core/types";
import { formatBytes } from "../../core/vocab";
import { Modal } from "../../app/Modal";
import { IconCheck, IconInfo, IconRefresh, IconTrash, IconUndo } from "../../app/icons";
import { groupNumber, shortHash, stageTitle } from "./cleanupVocab";
import "./cleanup.css";

interface PlanGroup {
  hash: string;
  count: number;
  size: number;
  kept?: { name: string; rel_path: string; size: number } | null;
  remove?: CleanupItem[];
}

interface Check {
  id: string;
  ok: boolean;
  label: string;
  detail: string;
}

function CheckList({ checks }: { checks: readonly Check[] }) {
  return (
    <div className="cp-checks">
      {checks.map((c, i) => (
        <div className={"cp-check" + (c.ok ? " ok" : " bad")} key={c.id || i}>
          <span className="cp-mark">{c.ok ? "✓" : "✗"}</span>
          <span className="cp-check-label">{c.label}</span>
          <span className="cp-check-detail">{c.detail}</span>
        </div>
      ))}
    </div>
  );
}

function FileRow({ tag, tagClass, name, relPath, size }: { tag: string; tagClass: string; name: string; relPath: string; size: number }) {
  return (
    <div className="cp-row">
      <span className={"cp-tag " + tagClass}>{tag}</span>
      <span className="cp-name" title={relPath}>
        {name}
      </span>
      <span className="cp-path" title={relPath}>
        {relPath}
      </span>
      <span className="cp-size">{formatBytes(size)}</span>
    </div>
  );
}

const sizeStyle = { maxHeight: "min(88vh, 820px)" };
const close = () => appStore.getState().closeCleanupPlan();
const replan = () => toastOnError(appStore.getState().previewCleanup());

function FailureFace({ outcome, onClose }: { outcome: CleanupOutcome; onClose: () => void }) {
  const title = stageTitle(outcome.stage);
  const precheck = outcome.precheck as { checks?: Check[] } | null | undefined;
  return (
    <Modal
      title="清理未执行 · 整批未删除任何文件"
      subtitle={title + (outcome.rolled_back ? " · 已移动文件全部回滚" : " · 未移动任何文件")}
      icon={<IconInfo size={18} className="danger-text" />}
      onClose={onClose}
      className="cleanup-modal failure"
      width={880}
      panelStyle={sizeStyle}
      foot={
        <>
          <button type="button" className="btn" onClick={onClose}>
            关闭
          </button>
          <button type="button" className="btn primary" onClick={replan}>
            <IconRefresh size={14} />
            重新生成清单
          </button>
        </>
      }
    >
      <div className="cp-error-box">
        <div className="cp-error-title">{title || "执行失败"}</div>
        <div className="cp-error-text">{outcome.error || "未知错误"}</div>
        {precheck && Array.isArray(precheck.checks) ? <CheckList checks={precheck.checks} /> : null}
      </div>
      <div className="cp-note">
        安全约定：预检/清单/移动/索引任一环节失败，整批不删除任何文件（已移动的文件自动回滚到原路径）。
      </div>
    </Modal>
  );
}

function ResultFace({ outcome, restore, onClose }: { outcome: CleanupOutcome; restore: RestoreOutcome | null; onClose: () => void }) {
  const busy = appStore((s) => s.cleanupBusy);
  const freed = formatBytes(outcome.freed_bytes ?? 0);
  const batchId = outcome.batch_id ?? "";
  const restoredOk = !!restore && restore.ok;
  let restoreBox: ReactNode = null;
  if (restore) {
    const restored = restore.restored ?? 0;
    restoreBox = restore.ok ? (
      <div className="cp-restore ok">
        <div>{`已从安全回收站恢复 ${restored} 个文件 · SHA-256 校验 ${restore.verified ?? 0}/${restored} 通过`}</div>
        <div className="cp-restore-sub">文件已回到原路径并通过内容校验，索引 missing 已复位（重复组重新出现）。</div>
      </div>
    ) : (
      <div className="cp-restore bad">
        <div>{`恢复未完成：${restore.error || "未知错误"}`}</div>
        <div className="cp-restore-sub">按约定不覆盖已存在的同名文件，本批恢复已回滚。</div>
      </div>
    );
  }
  return (
    <Modal
      title={restoredOk ? "已恢复本批 · SHA-256 校验通过" : "已移入安全回收站"}
      subtitle={`批次 ${batchId} · 移入 ${outcome.moved ?? 0} 个 · 释放 ${freed} · 未直接删除，可一键恢复`}
      icon={<IconCheck size={18} />}
      onClose={onClose}
      className="cleanup-modal result"
      width={880}
      panelStyle={sizeStyle}
      foot={
        <>
          <button type="button" className="btn" onClick={onClose}>
            完成
          </button>
          {restore ? null : (
            <button
              type="button"
              className="btn primary"
              disabled={busy}
              onClick={() => toastOnError(appStore.getState().restoreBatch(batchId))}
            >
              <IconUndo size={14} />
              恢复本批（校验 SHA-256）
            </button>
          )}
        </>
      }
    >
      <div className="cp-cards">
        <div className="cp-card">
          <div className="cp-card-title">已移入安全回收站</div>
          <div className="cp-card-big">{`${outcome.moved ?? 0} 个文件`}</div>
          <div className="cp-card-sub">{`释放 ${freed} · 耗时 ${outcome.elapsed_ms ?? 0} ms`}</div>
        </div>
        <div className="cp-card">
          <div className="cp-card-title">安全回收站批次目录</div>
          <div className="cp-card-big mono">{batchId}</div>
          <div className="cp-card-sub mono ellipsis" title={outcome.trash_dir ?? ""}>
            {outcome.trash_dir ?? ""}
          </div>
        </div>
      </div>
      <div className="cp-list">
        {(outcome.items ?? []).map((it) => (
          <FileRow key={it.asset_id} tag="已移入" tagClass="moved" name={it.name} relPath={it.rel_path} size={it.size} />
        ))}
      </div>
      {restoreBox ?? (
        <div className="cp-note">
          文件现在位于数据目录的安全回收站（不是直接删除）。可立即点「恢复本批」验证可恢复：逐个移回原路径并校验 SHA-256。
        </div>
      )}
    </Modal>
  );
}

function PlanFace({ plan, onClose }: { plan: CleanupPlan; onClose: () => void }) {
  const busy = appStore((s) => s.cleanupBusy);
  const pre = plan.precheck ?? { ok: false, needed_bytes: 0, free_bytes: 0, same_volume: false, trash_root: "", checks: [] };
  const passed = !!pre.ok;
  const groups = (plan.groups ?? []) as PlanGroup[];
  return (
    <Modal
      title="删前清单 · 清理前确认"
      subtitle={`保留策略：${plan.policy_label} · 每组保留 1 份，其余移入安全回收站（可恢复，非直接删除）`}
      icon={<IconTrash size={18} />}
      onClose={onClose}
      className="cleanup-modal plan"
      width={880}
      panelStyle={sizeStyle}
      foot={
        <>
          <span className="modal-foot-note">
            {passed ? `将移入安全回收站 ${plan.remove_count} 个文件，不直接删除` : "预检未通过，无法执行（整批不删）"}
          </span>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            取消
          </button>
          <button type="button" className="btn" disabled={busy} onClick={replan}>
            <IconRefresh size={14} />
            重新预检
          </button>
          <button
            type="button"
            className="btn danger-btn"
            disabled={!passed || busy}
            onClick={() => toastOnError(appStore.getState().executeCleanup())}
          >
            {busy ? "正在移入安全回收站…" : `移入安全回收站（${plan.remove_count} 个）`}
          </button>
        </>
      }
    >
      <div className="dup-summary">
        <b>{`重复组 ${plan.selected_groups} / ${plan.total_groups}`}</b>
        <span>{`保留 ${plan.keep_count} 份`}</span>
        <span>{`待移 ${plan.remove_count} 个`}</span>
        <span className="accent-text">{`可释放 ${formatBytes(plan.freed_bytes)}`}</span>
        <span className="chip static">{`清单生成 ${plan.elapsed_ms} ms`}</span>
        <span className={"cp-pill" + (passed ? " ok" : " bad")}>{passed ? "空间与安全检查通过" : "预检未通过"}</span>
      </div>
      <div className="cp-precheck">
        <div className="cp-precheck-head">
          <b>空间与安全检查</b>
          <span>
            {`待移 ${formatBytes(pre.needed_bytes)} · 目标卷剩余 ${formatBytes(pre.free_bytes)} · ${
              pre.same_volume ? "同卷移动（rename）" : "跨卷复制（需额外空间）"
            } · 回收站 ${pre.trash_root}`}
          </span>
        </div>
        <CheckList checks={pre.checks ?? []} />
      </div>
      {groups.map((g, i) => {
        const remove = g.remove ?? [];
        return (
          <div className="dup-group" key={g.hash || i}>
            <div className="dg-head">
              <span className="dg-no">{groupNumber(i)}</span>
              <span className="dg-count">{`${g.count} 个文件内容完全相同`}</span>
              <span className="dg-meta">{`每个 ${formatBytes(g.size)} · SHA-256 ${shortHash(g.hash)}…`}</span>
              <span className="dg-wasted">{`保留 1 份 · 待移 ${remove.length} 个`}</span>
            </div>
            {g.kept ? <FileRow tag="保留" tagClass="kept" name={g.kept.name} relPath={g.kept.rel_path} size={g.kept.size} /> : null}
            {remove.map((r) => (
              <FileRow key={r.asset_id} tag="待移" tagClass="remove" name={r.name} relPath={r.rel_path} size={r.size} />
            ))}
          </div>
        );
      })}
      <div className="cp-note">
        执行顺序：写批次清单 manifest → 逐个移入安全回收站 → 索引标记 missing。任一步失败整批不删（已移动文件自动回滚）； 移入后可在「清理批次」一键恢复并校验 SHA-256。
      </div>
    </Modal>
  );
}

export function CleanupPlanDialog() {
  const plan = appStore((s) => s.cleanupPlan);
  const result = appStore((s) => s.cleanupResult);
  const restore = appStore((s) => s.cleanupRestore);
  const busy = appStore((s) => s.cleanupBusy);
  if (!plan) return null;
  // While the batch moves, closing would hide the outcome it is about to show.
  const onClose = () => {
    if (!busy) close();
  };
  if (result && !result.ok) return <FailureFace outcome={result} onClose={onClose} />;
  if (result) return <ResultFace outcome={result} restore={restore} onClose={onClose} />;
  return <PlanFace plan={plan} onClose={onClose} />;
}
