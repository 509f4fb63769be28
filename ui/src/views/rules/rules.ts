// The smart-folder editor's model: the visual fields and operators, reading
// stored rules into editable rows, converting rows back into rules with their
// validation messages, and the one-line description of a rule.
import { kindLabel } from "../../core/vocab";
import type { SmartFolder } from "../../core/types";

export const RULE_FIELDS = ["kind", "tag", "name", "mtime", "date_added", "size", "favorite", "untagged"] as const;
export type RuleField = (typeof RULE_FIELDS)[number];

export const RULE_FIELD_LABELS: Record<RuleField, string> = {
  kind: "类型",
  tag: "标签",
  name: "文件名",
  mtime: "修改日期",
  date_added: "添加日期",
  size: "文件大小",
  favorite: "收藏状态",
  untagged: "未打标签",
};

export interface RuleOperator {
  op: string;
  label: string;
}

export const RULE_OPERATORS: Record<RuleField, readonly RuleOperator[]> = {
  kind: [
    { op: "in", label: "属于所选类型" },
    { op: "not_in", label: "不属于所选类型" },
  ],
  tag: [
    { op: "has_any", label: "包含任一所选标签" },
    { op: "has_all", label: "同时包含所选标签" },
    { op: "has_none", label: "不包含所选标签" },
  ],
  name: [
    { op: "contains", label: "包含关键词" },
    { op: "not_contains", label: "不包含关键词" },
    { op: "starts_with", label: "以关键词开头" },
    { op: "eq", label: "完全等于关键词" },
  ],
  mtime: [
    { op: "within_days", label: "最近 N 天内修改" },
    { op: "older_than", label: "早于 N 天前修改" },
    { op: "lt", label: "修改时间早于指定日期" },
    { op: "gt", label: "修改时间晚于指定日期" },
  ],
  date_added: [
    { op: "within_days", label: "最近 N 天内添加" },
    { op: "older_than", label: "早于 N 天前添加" },
    { op: "lt", label: "添加时间早于指定日期" },
    { op: "gt", label: "添加时间晚于指定日期" },
  ],
  size: [
    { op: "gt", label: "大于" },
    { op: "lt", label: "小于" },
    { op: "between", label: "介于" },
  ],
  favorite: [{ op: "eq", label: "仅已收藏素材" }],
  untagged: [{ op: "eq", label: "未打任何标签" }],
};

export const RULE_KIND_CHOICES: readonly { key: string; label: string }[] = [
  { key: "image", label: "图片" },
  { key: "video", label: "视频" },
  { key: "pdf", label: "PDF" },
  { key: "doc", label: "文档" },
  { key: "audio", label: "音频" },
  { key: "psd", label: "设计稿" },
  { key: "raw", label: "RAW" },
  { key: "font", label: "字体" },
  { key: "other", label: "其他" },
];

export const MB = 1048576;

/** One stored condition: {field, op, value}; anything else is kept verbatim as an advanced rule. */
export type StoredRule = { field?: unknown; op?: unknown; value?: unknown; [k: string]: unknown };

/** The editable state of one condition. */
export interface RuleRow {
  uid: string;
  field: RuleField;
  op: string;
  kinds: string[];
  tagNames: string[];
  text: string;
  days: string;
  date: string;
  mb: string;
  mb2: string;
  /**
   * The stored rule a date, day or size row was read from, with the texts it
   * was shown as. While the row still shows exactly those texts it saves the
   * stored value itself, so opening and saving never shifts a value through
   * display rounding (9.54 MB is not 10,000,000 bytes).
   */
  loaded?: { field: RuleField; op: string; days: string; date: string; mb: string; mb2: string; value: unknown };
}

let uidCounter = 0;
export function newRowUid(): string {
  uidCounter += 1;
  return `r${uidCounter}_${Date.now().toString(36)}`;
}

export function isRuleField(f: unknown): f is RuleField {
  return typeof f === "string" && (RULE_FIELDS as readonly string[]).includes(f);
}

export function operatorLabel(field: string, op: string): string {
  if (!isRuleField(field)) return op;
  return RULE_OPERATORS[field].find((o) => o.op === op)?.label ?? op;
}

/** A row of the field with its first operator and empty values. */
export function newRow(field: RuleField, uid: string = newRowUid()): RuleRow {
  return {
    uid, field, op: RULE_OPERATORS[field][0].op, kinds: [], tagNames: [], text: "", days: "", date: "", mb: "", mb2: "",
  };
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** The local calendar date of an instant as YYYY-MM-DD. */
export function localDateText(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "";
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Local midnight at the start of a YYYY-MM-DD date, or null; day and month overflow roll over. */
export function localMidnight(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = new Date(2000, 0, 1, 0, 0, 0, 0);
  d.setFullYear(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  const t = d.getTime();
  return Number.isFinite(t) ? t : null;
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const mbText = (bytes: number) => String(Math.round((bytes / MB) * 100) / 100);

/** Reads a stored rule into a row; null when the editor cannot show it (it stays an advanced rule). */
export function rowFromRule(rule: unknown): RuleRow | null {
  if (rule === null || typeof rule !== "object" || Array.isArray(rule)) return null;
  const r = rule as StoredRule;
  const field = r.field;
  if (!isRuleField(field) || typeof r.op !== "string") return null;
  const op = r.op;
  if (!RULE_OPERATORS[field].some((o) => o.op === op)) return null;
  const row: RuleRow = { ...newRow(field), op };
  const v = r.value;
  switch (field) {
    case "kind":
      if (!Array.isArray(v)) return null;
      row.kinds = v.map((x) => String(x));
      return row;
    case "tag":
      if (!Array.isArray(v)) return null;
      row.tagNames = v.map((x) => String(x));
      return row;
    case "name":
      if (typeof v !== "string") return null;
      row.text = v;
      return row;
    case "mtime":
    case "date_added":
      if (op === "within_days" || op === "older_than") {
        row.days = v == null ? "" : String(v);
      } else {
        if (!isNumber(v)) return null;
        row.date = localDateText(v);
      }
      break;
    case "size":
      if (op === "between") {
        if (!Array.isArray(v) || v.length < 2 || !isNumber(v[0]) || !isNumber(v[1])) return null;
        row.mb = mbText(v[0]);
        row.mb2 = mbText(v[1]);
      } else {
        if (!isNumber(v)) return null;
        row.mb = mbText(v);
      }
      break;
    default:
      return row; // favorite, untagged: the value is not looked at
  }
  row.loaded = { field, op, days: row.days, date: row.date, mb: row.mb, mb2: row.mb2, value: v };
  return row;
}

export interface ConvertedRule {
  field: string;
  op: string;
  value: unknown;
}

export interface Conversion {
  rules: ConvertedRule[];
  /** The first failing row's message, or null. */
  error: string | null;
}

const untouched = (row: RuleRow) => {
  const l = row.loaded;
  return (
    !!l && l.field === row.field && l.op === row.op && l.days === row.days && l.date === row.date &&
    l.mb === row.mb && l.mb2 === row.mb2
  );
};

/** Converts the rows in order; the first failing row stops the conversion. */
export function convertRows(rows: readonly RuleRow[]): Conversion {
  const rules: ConvertedRule[] = [];
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    const P = `第 ${i + 1} 条条件`;
    const fail = (msg: string): Conversion => ({ rules, error: `${P}：${msg}` });
    const emit = (value: unknown) => rules.push({ field: row.field, op: row.op, value: untouched(row) ? row.loaded!.value : value });
    switch (row.field) {
      case "kind":
        if (row.kinds.length === 0) return fail("请至少选择一个类型");
        emit([...row.kinds]);
        break;
      case "tag": {
        const names = row.tagNames.filter((n) => n !== "");
        if (names.length === 0) return fail("请至少选择一个标签");
        emit(names);
        break;
      }
      case "name": {
        const kw = row.text.trim();
        if (!kw) return fail("请填写文件名关键词");
        emit(kw);
        break;
      }
      case "mtime":
      case "date_added":
        if (row.op === "within_days" || row.op === "older_than") {
          const n = Number(row.days.trim() === "" ? 0 : row.days);
          // A count below one whole day would be stored as 0 days.
          if (!Number.isFinite(n) || !(n > 0) || Math.floor(n) < 1) return fail("请填写大于 0 的天数");
          emit(Math.floor(n));
        } else {
          const t = localMidnight(row.date);
          if (t === null) return fail("请选择日期");
          emit(t);
        }
        break;
      case "size": {
        const lo = Number(row.mb.trim() === "" ? 0 : row.mb);
        if (!Number.isFinite(lo) || !(lo > 0)) return fail("请填写大于 0 的大小（MB）");
        if (row.op === "between") {
          const hi = Number(row.mb2.trim() === "" ? 0 : row.mb2);
          if (!Number.isFinite(hi) || !(hi > 0)) return fail("请填写区间上限（MB）");
          if (hi < lo) return fail("大小区间的上限不能小于下限");
          emit([Math.round(lo * MB), Math.round(hi * MB)]);
        } else {
          emit(Math.round(lo * MB));
        }
        break;
      }
      case "favorite":
      case "untagged":
        emit(true);
        break;
      default:
        return fail("暂不支持的条件");
    }
  }
  return { rules, error: null };
}

/** Sizes in the formula. */
export function formatRuleSize(bytes: unknown): string {
  const b = Number(bytes);
  if (b >= MB) return `${(b / MB).toFixed(1)} MB`;
  if (b >= 1024) return `${(b / 1024).toFixed(1)} KB`;
  return `${bytes} B`;
}

const asList = (v: unknown): string[] => (Array.isArray(v) ? v.map((x) => String(x)) : v == null ? [] : [String(v)]);

/** One rule of the formula, for converted and advanced rules alike. */
export function describeRule(rule: unknown): string {
  const r = (rule && typeof rule === "object" ? rule : {}) as StoredRule;
  const field = String(r.field ?? "");
  const op = String(r.op ?? "");
  const v = r.value;
  switch (field) {
    case "kind":
      return `${op === "not_in" ? "不属于" : "属于"} ${asList(v).map(kindLabel).join(" / ")}`;
    case "tag":
      return `${op === "has_all" ? "同时含" : op === "has_none" ? "不含" : "含任一"} ${asList(v).join(" / ")}`;
    case "name":
      return `文件名 ${operatorLabel("name", op)}「${v == null ? "" : String(v)}」`;
    case "favorite":
      return "仅已收藏";
    case "untagged":
      return "未打任何标签";
    case "size":
      if (op === "between" && Array.isArray(v)) return `大小 ${formatRuleSize(v[0])} – ${formatRuleSize(v[1])}`;
      return `大小 ${op === "gt" ? "大于" : "小于"} ${formatRuleSize(v)}`;
    case "mtime":
    case "date_added": {
      const prefix = field === "mtime" ? "修改" : "添加";
      if (op === "within_days") return `${prefix}于最近 ${v} 天内`;
      if (op === "older_than") return `${prefix}于 ${v} 天前`;
      if (op === "lt" || op === "gt") return `${prefix}时间 ${op === "gt" ? "晚于" : "早于"} ${localDateText(Number(v))}`;
      return `${field} ${op}`;
    }
    default:
      return `${field} ${op}`;
  }
}

export type Match = "all" | "any";

/** The whole formula, or "尚未形成完整规则". */
export function formula(rules: readonly unknown[], match: Match, conversionError: string | null): string {
  if (conversionError || rules.length === 0) return "尚未形成完整规则";
  return rules.map(describeRule).join(match === "any" ? " 或 " : " 且 ");
}

/** The rules JSON text saved with the smart folder (members in this order). */
export function rulesJsonText(converted: readonly ConvertedRule[], advanced: readonly unknown[], match: Match, enabled: boolean): string {
  return JSON.stringify({ rules: [...converted, ...advanced], match, enabled });
}

export interface EditorState {
  name: string;
  enabled: boolean;
  match: Match;
  rows: RuleRow[];
  advanced: unknown[];
  error: string | null;
}

export const UNPARSABLE_RULES = "原有规则格式无法解析，保存会按当前条件覆盖";

/** The editor's state on opening: from the stored smart folder, or for a new one. */
export function loadEditorState(sf: SmartFolder | undefined): EditorState {
  const state: EditorState = { name: "", enabled: true, match: "all", rows: [], advanced: [], error: null };
  if (sf) {
    state.name = sf.name;
    state.enabled = sf.enabled;
    let parsed: unknown;
    try {
      parsed = JSON.parse(sf.rules_json);
    } catch {
      parsed = undefined;
    }
    const obj = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : null;
    const stored = obj ? obj.rules : undefined;
    if (!obj || (stored !== undefined && !Array.isArray(stored))) {
      state.error = UNPARSABLE_RULES;
    } else {
      if (obj.match === "any") state.match = "any";
      for (const rule of (stored as unknown[] | undefined) ?? []) {
        const row = rowFromRule(rule);
        if (row) state.rows.push(row);
        else state.advanced.push(rule);
      }
    }
  }
  if (state.rows.length === 0) state.rows.push(newRow("kind"));
  return state;
}

/** Tag names chosen in any tag row that no longer name a tag of the library, in first-seen order. */
export function missingTagNames(rows: readonly RuleRow[], tagNames: readonly string[]): string[] {
  const known = new Set(tagNames);
  const out: string[] = [];
  for (const r of rows) {
    if (r.field !== "tag") continue;
    for (const n of r.tagNames) if (n !== "" && !known.has(n) && !out.includes(n)) out.push(n);
  }
  return out;
}
