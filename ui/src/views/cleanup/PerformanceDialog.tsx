// The performance dialog: start-up, scan and search timings, the large-library
// benchmark when one was imported, index and safe-trash figures, and the
// diagnostics export to a chosen folder.
import { useEffect, useState } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import type { ExportResult } from "../../core/types";
import { formatBytes, formatDateTime } from "../../core/vocab";
import { Modal } from "../../app/Modal";
import { IconInfo, IconRefresh, IconSparkle } from "../../app/icons";
import { latestScan, numOrDash, recentScans, scanModeLabel, type PerfReport } from "./cleanupVocab";
import { pickExportFolder } from "./pickExportFolder";
import "./cleanup.css";


const BENCH_HINT =
  "将 --search-bench 的输出拷到 diagnostics/bench.json 后，这里会显示 2050 条大库的扫描 / 增量 / 查询 p95 / 重复检测 / 清理预检实测值。";

/** A big figure in milliseconds; a missing one reads "—". */
function BigMs({ v }: { v: unknown }) {
  const text = numOrDash(v);
  return (
    <>
      {text}
      {text === "—" ? null : <small> ms</small>}
    </>
  );
}

function Cards({ r }: { r: PerfReport }) {
  const startup = r.startup ?? {};
  const recent = startup.recent_ms ?? [];
  const last = latestScan(r.scan);
  const search = r.search ?? {};
  const bench = r.bench ?? null;
  const benchRows: [string, unknown, boolean][] = bench
    ? [
        ["首次全量扫描", bench.scan_ms, false],
        ["增量索引（unchanged）", bench.rescan_ms, true],
        ["二次增量复扫", bench.rescan2_ms, false],
        ["查询最差 p95（8 场景 ×30）", bench.worst_p95_ms, false],
        ["重复检测（2050 条候选）", bench.dup_ms, false],
        ["清理预检（只读）", bench.cleanup_preview_ms, false],
      ]
    : [];
  return (
    <div className="perf-cards">
      <div className="perf-card">
        <div className="pc-title">启动耗时（进程启动 → 首屏可交互）</div>
        <div className="pc-big">
          <BigMs v={startup.median_ms} />
        </div>
        <div className="pc-sub">
          {`最近 ${recent.length} 次中位数 · 采样 ${startup.samples ?? 0} 次` + (recent.length ? ` · [${recent.join(", ")}] ms` : "")}
        </div>
      </div>
      <div className="perf-card">
        <div className="pc-title">
          最新扫描
          {last ? <span className={"perf-pill" + (last.mode === "incremental" ? " inc" : "")}>{scanModeLabel(last.mode)}</span> : null}
        </div>
        <div className="pc-big">
          <BigMs v={last?.elapsed_ms} />
        </div>
        <div className="pc-sub">
          {last
            ? `共 ${last.total ?? 0} 条 · 新增 ${last.added ?? 0} · 更新 ${last.updated ?? 0} · 未变 ${last.unchanged ?? 0} · 丢失 ${last.missing ?? 0}`
            : "还没有扫描记录（启动时扫描一次即可产生）"}
        </div>
      </div>
      <div className="perf-card">
        <div className="pc-title">{`搜索耗时 p95（最近 ${search.samples ?? 0} 次）`}</div>
        <div className="pc-big">
          <BigMs v={search.p95_ms} />
        </div>
        <div className="pc-sub">
          {`p50 ${numOrDash(search.p50_ms)} ms · avg ${numOrDash(search.avg_ms)} ms · max ${numOrDash(search.max_ms)} ms （后端 SQLite 实测，不含渲染）`}
        </div>
      </div>
      <div className="perf-card highlight">
        <div className="pc-title">{"大库基准（" + (bench ? `${bench.asset_count ?? 0} 条素材` : "未导入 bench.json") + "）"}</div>
        {bench ? (
          <div className="pc-rows">
            {benchRows.map(([label, v, strong]) => (
              <div className={"pc-row" + (strong ? " strong" : "")} key={label}>
                <span>{label}</span>
                <b>{`${numOrDash(v)} ms`}</b>
              </div>
            ))}
          </div>
        ) : (
          <div className="pc-sub">{BENCH_HINT}</div>
        )}
      </div>
    </div>
  );
}

function Panels({ r }: { r: PerfReport }) {
  const scans = recentScans(r.scan);
  const db = r.db ?? {};
  const trash = r.safe_trash ?? {};
  const pairs: [string, string][] = [
    ["素材（未丢失）", String(db.assets ?? 0)],
    ["素材库", String(db.libraries ?? 0)],
    ["标签 / 智能文件夹", `${db.tags ?? 0} / ${db.smart_folders ?? 0}`],
    ["本地索引库大小", formatBytes(db.db_size_bytes ?? 0)],
    ["安全回收站批次", `${trash.batches ?? 0} 批 · ${formatBytes(trash.total_bytes ?? 0)}`],
    ["应用版本", `v${r.app_version ?? ""}`],
  ];
  return (
    <div className="perf-panels">
      <div className="perf-panel">
        <div className="pp-head">
          最近扫描记录
          <span className="chip static">perf.jsonl</span>
        </div>
        {scans.length === 0 ? (
          <div className="pp-empty">暂无扫描记录</div>
        ) : (
          <table className="perf-table">
            <thead>
              <tr>
                <th>时间</th>
                <th>方式</th>
                <th>总数</th>
                <th>耗时</th>
              </tr>
            </thead>
            <tbody>
              {scans.map((s, i) => (
                <tr key={i}>
                  <td>{formatDateTime(s.ts)}</td>
                  <td>
                    <span className={"perf-pill" + (s.mode === "incremental" ? " inc" : "")}>{scanModeLabel(s.mode)}</span>
                  </td>
                  <td>{s.total ?? 0}</td>
                  <td>{`${s.elapsed_ms ?? 0} ms`}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      <div className="perf-panel">
        <div className="pp-head">索引与回收站</div>
        <dl className="pp-pairs">
          {pairs.map(([k, v]) => (
            <div key={k}>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
      </div>
    </div>
  );
}

function ExportBlock({ r, error, target, onExport }: { r: PerfReport; error: string; target: string; onExport: () => void }) {
  const exporting = appStore((s) => s.exporting);
  const result = appStore((s) => s.exportResult) as (ExportResult & {
    folder?: string;
    zip?: string;
    diagnostics_files?: { name: string }[];
  }) | null;
  const names = (result?.diagnostics_files ?? []).map((f) => f.name);
  return (
    <div className="perf-export">
      <div className="pe-title">崩溃日志与诊断一键导出</div>
      <div className="pe-line">
        把 diagnostics 下的 crash-*.log / crash-index.jsonl / client-errors.log / startup.jsonl / perf.jsonl / cleanup-log.jsonl 与版本信息（version.json）打包到指定文件夹，并生成 manifest.json（SHA-256 清单）与 .zip
      </div>
      <button type="button" className="btn primary" disabled={exporting} onClick={onExport}>
        <IconSparkle size={14} />
        {exporting ? "正在打包…" : "选择文件夹并导出诊断包"}
      </button>
      {error ? <div className="pe-error">{error}</div> : null}
      {result ? (
        <div className="pe-result">
          <div>{`已导出 ${result.package}：${result.files_count} 个文件 · zip ${formatBytes(result.zip_bytes ?? 0)}`}</div>
          <div>
            <span className="pe-k">文件夹</span>
            <span className="mono">{result.folder ?? ""}</span>
          </div>
          <div>
            <span className="pe-k">压缩包</span>
            <span className="mono">{result.zip ?? ""}</span>
          </div>
          <div>{"包含日志：" + (names.length ? names.join("、") : "（暂无诊断日志，仅版本信息与清单）")}</div>
          {target ? <div>{`导出目标：${target}`}</div> : null}
        </div>
      ) : null}
      <div className="pe-dir">
        <IconInfo size={12} />
        {` 诊断目录：${r.diagnostics_dir ?? ""}（只读打包，不上传任何服务器，不改动素材文件）`}
      </div>
    </div>
  );
}

export function PerformanceDialog() {
  const open = appStore((s) => s.perfOpen);
  const report = appStore((s) => s.perfState) as PerfReport | null;
  const loading = appStore((s) => s.perfLoading);
  const [error, setError] = useState("");
  const [target, setTarget] = useState("");
  // The error line and the chosen target belong to one opening.
  useEffect(() => {
    if (!open) {
      setError("");
      setTarget("");
    }
  }, [open]);
  if (!open) return null;

  const onExport = async () => {
    if (appStore.getState().exporting) return;
    setError("");
    const dir = await pickExportFolder();
    if (!dir) {
      setError("未选择文件夹：已取消导出");
      return;
    }
    setTarget(dir);
    const r = await appStore.getState().exportDiagnostics(dir);
    if (r === null) setError("导出失败，请检查目标文件夹是否可写");
  };

  let body;
  if (!report) body = <div className="dup-empty">{loading ? "正在读取性能与诊断数据…" : "暂无性能数据。点「刷新」重新读取。"}</div>;
  else
    body = (
      <>
        <Cards r={report} />
        <Panels r={report} />
        <ExportBlock r={report} error={error} target={target} onExport={() => toastOnError(onExport())} />
      </>
    );

  return (
    <Modal
      title="性能与诊断"
      subtitle="启动 / 扫描 / 搜索耗时实测 · 2050 条大库基准对照 · 崩溃日志一键导出"
      icon={<IconSparkle size={18} />}
      onClose={() => appStore.getState().closePerfModal()}
      className="perf-modal"
      width={920}
      panelStyle={{ maxHeight: "min(88vh, 840px)" }}
      foot={
        <>
          <button type="button" className="btn sm" disabled={loading} onClick={() => toastOnError(appStore.getState().loadPerf())}>
            <IconRefresh size={13} className={loading ? "spin" : undefined} />
            {loading ? "读取中…" : "刷新"}
          </button>
          <button type="button" className="btn" onClick={() => appStore.getState().closePerfModal()}>
            关闭
          </button>
        </>
      }
    >
      {body}
    </Modal>
  );
}
