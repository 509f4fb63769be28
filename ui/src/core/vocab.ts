// Display vocabulary shared by every view: kind labels, colour families and
// the size, time and duration formatters.

export const KIND_LABELS: Record<string, string> = {
  image: "图片",
  video: "视频",
  pdf: "PDF",
  doc: "文档",
  audio: "音频",
  psd: "设计稿",
  raw: "RAW",
  font: "字体",
  code: "代码",
  archive: "压缩包",
  other: "其他",
};

export const kindLabel = (kind: string): string => KIND_LABELS[kind] ?? kind;

/** Order in which kind choosers list kinds (code and archive are never offered). */
export const KIND_ORDER = ["image", "video", "pdf", "doc", "audio", "psd", "raw", "font", "other"] as const;

export interface ColorFamily {
  key: string;
  label: string;
  hex: string;
}

export const COLOR_FAMILIES: readonly ColorFamily[] = [
  { key: "red", label: "红", hex: "#e0524d" },
  { key: "orange", label: "橙", hex: "#ef8a3c" },
  { key: "yellow", label: "黄", hex: "#e3c93b" },
  { key: "green", label: "绿", hex: "#57a85a" },
  { key: "teal", label: "青", hex: "#3ab3b0" },
  { key: "blue", label: "蓝", hex: "#4a7fe0" },
  { key: "purple", label: "紫", hex: "#9a5fd6" },
  { key: "pink", label: "粉", hex: "#e37fb2" },
  { key: "brown", label: "棕", hex: "#8b5e3c" },
  { key: "black", label: "黑", hex: "#1c1c1e" },
  { key: "gray", label: "灰", hex: "#8e8e93" },
  { key: "white", label: "白", hex: "#f2f2f4" },
];

export function formatBytes(n: number): string {
  const v = Number(n) || 0;
  if (v < 1024) return `${v} B`;
  if (v < 1048576) return `${(v / 1024).toFixed(1)} KB`;
  if (v < 1073741824) return `${(v / 1048576).toFixed(1)} MB`;
  return `${(v / 1073741824).toFixed(2)} GB`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatDateTime(ms: number | null | undefined): string {
  if (!ms) return "—";
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "—";
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || !(seconds > 0)) return "";
  const t = Math.round(seconds);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  if (t >= 3600) return `${h}:${pad2(m)}:${pad2(s)}`;
  return `${Math.floor(t / 60)}:${pad2(s)}`;
}

export function formatDurationMs(ms: number | null | undefined): string {
  if (ms == null || !Number.isFinite(ms) || !(ms > 0)) return "";
  return formatDuration(ms / 1000);
}

const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** A tag colour usable with an alpha suffix, or the fallback. */
export function safeHex(color: string | null | undefined, fallback: string): string {
  return color && HEX6.test(color) ? color : fallback;
}
