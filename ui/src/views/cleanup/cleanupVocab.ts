// Vocabulary of the duplicate cleanup and the performance report: keep
// policies, failure stage titles, and small readers of the report members.
import { formatDateTime } from "../../core/vocab";

export const CLEANUP_POLICIES: readonly { id: string; label: string }[] = [
  { id: "keep_shortest", label: "保留路径最短" },
  { id: "keep_oldest", label: "保留最早修改" },
  { id: "keep_newest", label: "保留最新修改" },
];

export const CLEANUP_STAGE_LABELS: Record<string, string> = {
  precheck: "删前预检未通过",
  manifest: "清理清单写入失败",
  move: "文件移动失败（已回滚）",
  index: "索引更新失败（已回滚）",
  recheck: "清理清单已过期",
  error: "执行异常",
};

/** Title of a failure stage; an unknown stage reads as itself. */
export const stageTitle = (stage: string | null | undefined): string =>
  stage ? (CLEANUP_STAGE_LABELS[stage] ?? stage) : "";

/** Group number as shown: "01", "02", … */
export const groupNumber = (i: number): string => String(i + 1).padStart(2, "0");

/** First ten hexadecimal digits of a content hash. */
export const shortHash = (hash: string | null | undefined): string => (hash ?? "").slice(0, 10);

/** An instant from a reply (milliseconds, or a text) as shown to the user. */
export function formatInstant(v: unknown): string {
  if (typeof v === "number") return formatDateTime(v);
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return formatDateTime(Number(v));
  if (typeof v === "string" && v) return v;
  return "—";
}

/** A number for display, or "—" when the report has none. */
export function numOrDash(v: unknown): string {
  return typeof v === "number" && Number.isFinite(v) ? String(v) : "—";
}

export interface PerfScan {
  ts?: number;
  mode?: string;
  total?: number;
  added?: number;
  updated?: number;
  unchanged?: number;
  missing?: number;
  elapsed_ms?: number;
}

/** The reply of perf_report, as the performance dialog and the self-test read it. */
export interface PerfReport {
  startup?: { median_ms?: number | null; recent_ms?: number[]; samples?: number };
  /** The last scan lines of the performance log, oldest first. */
  scan?: PerfScan[];
  search?: { samples?: number; p50_ms?: number | null; p95_ms?: number | null; avg_ms?: number | null; max_ms?: number | null };
  bench?: {
    asset_count?: number;
    scan_ms?: number;
    rescan_ms?: number;
    rescan2_ms?: number;
    worst_p95_ms?: number;
    dup_ms?: number;
    cleanup_preview_ms?: number;
  } | null;
  db?: { assets?: number; libraries?: number; tags?: number; smart_folders?: number; db_size_bytes?: number };
  safe_trash?: { batches?: number; total_bytes?: number };
  app_version?: string;
  diagnostics_dir?: string;
}

/** The report's scans come oldest first: the latest is the last one. */
export function latestScan(scans: readonly PerfScan[] | null | undefined): PerfScan | null {
  return scans && scans.length ? scans[scans.length - 1] : null;
}

/** The six newest scans, newest first. */
export function recentScans(scans: readonly PerfScan[] | null | undefined): PerfScan[] {
  return (scans ?? []).slice(-6).reverse();
}

export const scanModeLabel = (mode: string | undefined): string => (mode === "incremental" ? "增量" : "全量");
