// The duplicates dialog: groups of identical files in the active library,
// single copies to the trash, the whole-group cleanup by keep policy, and the
// safe-trash batches that can be restored.
import { appStore, toastOnError } from "../../core/appStore";
import type { CleanupBatch, DupGroup, DuplicatesReport } from "../../core/types";
import { formatBytes } from "../../core/vocab";
import { Modal } from "../../app/Modal";
import { IconCopy, IconRefresh, IconTrash, IconUndo } from "../../app/icons";
import { CLEANUP_POLICIES, formatInstant, groupNumber, shortHash } from "./cleanupVocab";
import "./cleanup.css";

const SUBTITLE =
  "按内容 SHA-256 判定完全相同 · 只读检测 · 整组安全清理走「策略 + 删前清单 + 空间预检」移入安全回收站（不直接删除）";
const BATCHES_SHOWN = 6;

function askTrash(item: DupGroup["items"][number]) {
  appStore.getState().askConfirm({
    title: "移到回收站",
    body: `确认把「${item.name}」移到回收站？`,
    detail: `文件（${formatBytes(item.size)}）会移入回收站并在此素材库里标记为丢失；可从回收站找回。不会自动批量删除任何文件。`,
    confirmLabel: "移到回收站",
    danger: true,
    onConfirm: () => appStore.getState().trashDuplicates([item.id]),
  });
}

function askRestore(b: CleanupBatch) {
  appStore.getState().askConfirm({
    title: "恢复本批文件",
    body: `确认把批次 ${b.batch_id} 的 ${b.moved} 个文件从安全回收站移回原路径？`,
    detail: "逐个移回并校验 SHA-256；若原位置已存在同名文件则不覆盖，本批恢复自动回滚。恢复后索引 missing 复位。",
    confirmLabel: "恢复本批",
    onConfirm: () => appStore.getState().restoreBatch(b.batch_id),
  });
}

function CleanupBar() {
  const policy = appStore((s) => s.cleanupPolicy);
  const planLoading = appStore((s) => s.cleanupPlanLoading);
  return (
    <div className="dup-cleanup-bar">
      <span className="dcb-label">整组安全清理 · 保留策略</span>
      {CLEANUP_POLICIES.map((p) => (
        <button
          key={p.id}
          type="button"
          className={"chip" + (p.id === policy ? " on" : "")}
          aria-pressed={p.id === policy}
          title={`每个重复组按「${p.label}」保留 1 份，其余移入安全回收站`}
          onClick={() => appStore.getState().setCleanupPolicy(p.id)}
        >
          {p.label}
        </button>
      ))}
      <button
        type="button"
        className="btn sm primary"
        title="生成删前清单与空间预检（不移动任何文件，确认后才执行）"
        disabled={planLoading}
        onClick={() => toastOnError(appStore.getState().previewCleanup())}
      >
        <IconTrash size={14} />
        {planLoading ? "生成清单中…" : "生成删前清单（整组安全清理）"}
      </button>
      <span className="dcb-hint">每组保留 1 份，其余移入安全回收站（可恢复、非直接删除）</span>
    </div>
  );
}

function GroupBlock({ group, index }: { group: DupGroup; index: number }) {
  return (
    <div className="dup-group">
      <div className="dg-head">
        <span className="dg-no">{groupNumber(index)}</span>
        <span className="dg-count">{`${group.count} 个文件内容完全相同`}</span>
        <span className="dg-meta">{`每个 ${formatBytes(group.size)} · SHA-256 ${shortHash(group.hash)}…`}</span>
        <span className="dg-wasted">{`可释放 ${formatBytes(group.wasted)}`}</span>
      </div>
      {(group.items ?? []).map((item) => (
        <div className="dg-row" key={item.id}>
          <span className="dg-name" title={item.name}>
            {item.name}
          </span>
          <span className="dg-path" title={item.rel_path}>
            {item.rel_path}
          </span>
          <button type="button" className="btn sm ghost" title={`把 ${item.name} 移到回收站（需确认）`} onClick={() => askTrash(item)}>
            <IconTrash size={13} />
            移到回收站
          </button>
        </div>
      ))}
    </div>
  );
}

function BatchList({ batches }: { batches: CleanupBatch[] }) {
  return (
    <div className="dup-batches">
      <div className="db-head">
        <span>清理批次（安全回收站 · 可恢复）</span>
        <span className="chip static">{`共 ${batches.length} 批`}</span>
      </div>
      {batches.slice(0, BATCHES_SHOWN).map((b) =>
        b.manifest_damaged ? (
          <DamagedBatchRow key={b.batch_id} batch={b} />
        ) : (
          <div className="db-row" key={b.batch_id}>
            <span className={"db-tag" + (b.restored ? " restored" : "")}>{b.restored ? "已恢复" : "可恢复"}</span>
            <span className="db-id mono" title={b.batch_id}>
              {b.batch_id}
            </span>
            <span className="db-meta">{`${formatInstant(b.created_at)} · ${b.policy_label} · ${b.moved} 个 · ${formatBytes(b.total_bytes)}`}</span>
            {b.restored ? (
              <span className="db-restored">{`已于 ${formatInstant(b.restored_at)} 恢复`}</span>
            ) : (
              <button type="button" className="btn sm" title="把本批文件移回原路径并校验 SHA-256" onClick={() => askRestore(b)}>
                <IconUndo size={13} />
                恢复本批
              </button>
            )}
          </div>
        ),
      )}
    </div>
  );
}

// A batch folder whose manifest cannot be read: its files stay in the safe
// trash, and it cannot be restored as a batch.
function DamagedBatchRow({ batch: b }: { batch: CleanupBatch }) {
  return (
    <div className="db-row">
      <span className="db-tag damaged">清单已损坏</span>
      <span className="db-id mono" title={b.batch_id}>
        {b.batch_id}
      </span>
      <span className="db-meta">{`${formatInstant(b.created_at)} · 清理清单已损坏，无法按批次恢复 · ${b.moved} 个文件仍在安全回收站 · ${formatBytes(b.total_bytes)}`}</span>
    </div>
  );
}

function ReportBody({ report }: { report: DuplicatesReport }) {
  const batches = appStore((s) => s.cleanupBatches);
  const groups = report.groups ?? [];
  if (groups.length === 0) {
    return (
      <div className="dup-empty">
        {`没有发现内容相同的重复文件（同大小候选 ${report.candidate_files} 个，比对耗时 ${report.elapsed_ms} ms）`}
      </div>
    );
  }
  return (
    <>
      <div className="dup-summary">
        <b>{`共 ${report.group_count} 组重复`}</b>
        <span>{`重复文件 ${report.duplicate_files} 个`}</span>
        <span className="accent-text">{`可释放 ${formatBytes(report.total_wasted)}`}</span>
        <span className="chip static">{`同大小候选 ${report.candidate_files} 个`}</span>
        <span className="chip static">{`比对耗时 ${report.elapsed_ms} ms`}</span>
      </div>
      <CleanupBar />
      {groups.map((g, i) => (
        <GroupBlock key={g.hash} group={g} index={i} />
      ))}
      {batches.length > 0 ? <BatchList batches={batches} /> : null}
    </>
  );
}

export function DuplicatesDialog() {
  const open = appStore((s) => s.dupOpen);
  const report = appStore((s) => s.dupReport);
  const loading = appStore((s) => s.dupLoading);
  if (!open) return null;

  let body;
  if (report) body = <ReportBody report={report} />;
  else if (loading) body = <div className="dup-empty">正在比对文件内容…</div>;
  else body = <div className="dup-empty">尚未检测。点「重新检测」开始。</div>;

  const foot = (
    <>
      <span className="modal-foot-note">
        {report
          ? "检测只读，不会改动文件内容；清理先出清单与预检，确认后整批移入安全回收站（失败整批不删）。"
          : "检测只读，不会改动文件内容。"}
      </span>
      <button type="button" className="btn" disabled={loading} onClick={() => toastOnError(appStore.getState().loadDuplicates())}>
        <IconRefresh size={14} className={loading ? "spin" : undefined} />
        {loading ? "检测中…" : "重新检测"}
      </button>
    </>
  );

  return (
    <Modal
      title="重复文件"
      subtitle={SUBTITLE}
      icon={<IconCopy size={18} />}
      onClose={() => appStore.getState().closeDupModal()}
      foot={foot}
      className="dup-modal"
      width={900}
      panelStyle={{ maxHeight: "min(82vh, 780px)" }}
    >
      {body}
    </Modal>
  );
}
