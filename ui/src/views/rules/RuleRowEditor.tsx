// One condition row of the rule editor: field and operator choosers, the
// summary, the delete button and the value editor of the field.
import type { CSSProperties } from "react";
import type { Tag } from "../../core/types";
import { safeHex } from "../../core/vocab";
import { IconCheck, IconTrash } from "../../app/icons";
import {
  RULE_FIELDS, RULE_FIELD_LABELS, RULE_KIND_CHOICES, RULE_OPERATORS, newRow, operatorLabel, type RuleField, type RuleRow,
} from "./rules";

export interface RuleRowEditorProps {
  row: RuleRow;
  index: number;
  tags: readonly Tag[];
  missingTags: readonly string[];
  onChange: (row: RuleRow) => void;
  onDelete: () => void;
}

const toggled = (list: readonly string[], v: string) => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);

function TagChoices({ row, tags, missingTags, onChange }: Omit<RuleRowEditorProps, "index" | "onDelete">) {
  const libraryNames = tags.map((t) => t.name);
  const names = [...libraryNames, ...row.tagNames.filter((n) => !libraryNames.includes(n))];
  const byName = new Map(tags.map((t) => [t.name, t] as const));
  return (
    <div className="rr-value">
      {names.length === 0 ? (
        <div className="rr-hint">还没有标签。先在素材库为素材打标签，再回来配置。</div>
      ) : (
        <div className="rr-chips">
          {names.map((n) => {
            const tag = byName.get(n);
            const hex = tag ? safeHex(tag.color, "") : "";
            const on = row.tagNames.includes(n);
            const style: CSSProperties | undefined =
              on && hex ? { background: hex + "2e", borderColor: hex, fontWeight: 600 } : undefined;
            return (
              <button
                key={n}
                type="button"
                className={"chip" + (on ? " on" : "")}
                style={style}
                aria-pressed={on}
                onClick={() => onChange({ ...row, tagNames: toggled(row.tagNames, n) })}
              >
                {on ? <IconCheck size={12} /> : null}
                <span className="dot" style={{ background: hex || "var(--accent)" }} />
                {n}
              </button>
            );
          })}
        </div>
      )}
      {missingTags.length > 0 ? (
        <div className="rr-warn">
          含已不存在的标签：{missingTags.join("、")}（保存后不会命中素材）
        </div>
      ) : null}
    </div>
  );
}

function ValueEditor(props: Omit<RuleRowEditorProps, "onDelete">) {
  const { row, index, onChange } = props;
  const n = index + 1;
  switch (row.field) {
    case "kind":
      return (
        <div className="rr-value rr-chips">
          {RULE_KIND_CHOICES.map((k) => {
            const on = row.kinds.includes(k.key);
            return (
              <button
                key={k.key}
                type="button"
                className={"chip" + (on ? " on" : "")}
                aria-pressed={on}
                onClick={() => onChange({ ...row, kinds: toggled(row.kinds, k.key) })}
              >
                {on ? <IconCheck size={12} /> : null}
                {k.label}
              </button>
            );
          })}
        </div>
      );
    case "tag":
      return <TagChoices {...props} />;
    case "name":
      return (
        <div className="rr-value">
          <input
            className="rr-input wide"
            placeholder="输入文件名关键词，例如：海报、会议、2026"
            aria-label={`第 ${n} 条条件关键词`}
            value={row.text}
            onChange={(e) => onChange({ ...row, text: e.target.value })}
          />
        </div>
      );
    case "mtime":
    case "date_added":
      if (row.op === "within_days" || row.op === "older_than") {
        return (
          <div className="rr-value rr-inline">
            <input
              className="rr-input num"
              type="number"
              min={1}
              step={1}
              placeholder="7"
              aria-label={`第 ${n} 条条件天数`}
              value={row.days}
              onChange={(e) => onChange({ ...row, days: e.target.value })}
            />
            <span className="rr-unit">天</span>
            <span className="rr-hint">
              {row.op === "within_days" ? "以当前时间为终点，向前计算 N×24 小时" : "早于 N×24 小时之前（不含最近 N 天）"}
            </span>
          </div>
        );
      }
      return (
        <div className="rr-value rr-inline">
          <input
            className="rr-input date"
            type="date"
            aria-label={`第 ${n} 条条件日期`}
            value={row.date}
            onChange={(e) => onChange({ ...row, date: e.target.value })}
          />
          <span className="rr-hint">按本地时区当天 00:00 计算</span>
        </div>
      );
    case "size": {
      const between = row.op === "between";
      return (
        <div className="rr-value rr-inline">
          <input
            className="rr-input num"
            type="number"
            min={0}
            step={0.01}
            placeholder={between ? "下限，如 1" : "如 10"}
            aria-label={`第 ${n} 条条件大小`}
            value={row.mb}
            onChange={(e) => onChange({ ...row, mb: e.target.value })}
          />
          {between ? (
            <>
              <span className="rr-unit">至</span>
              <input
                className="rr-input num"
                type="number"
                min={0}
                step={0.01}
                placeholder="上限，如 50"
                aria-label={`第 ${n} 条条件大小上限`}
                value={row.mb2}
                onChange={(e) => onChange({ ...row, mb2: e.target.value })}
              />
            </>
          ) : null}
          <span className="rr-unit">MB</span>
          <span className="rr-hint">
            {between ? "包含边界值" : row.op === "gt" ? "文件大小严格大于该值" : "文件大小严格小于该值"}
          </span>
        </div>
      );
    }
    case "favorite":
      return <div className="rr-value rr-hint">只保留已收藏的素材（在详情面板点星标即可收藏）</div>;
    case "untagged":
      return <div className="rr-value rr-hint">只保留没有打任何标签的素材</div>;
  }
}

export function RuleRowEditor(props: RuleRowEditorProps) {
  const { row, index, onChange, onDelete } = props;
  const n = index + 1;
  return (
    <div className="rule-row">
      <div className="rr-num">
        <span>{String(n).padStart(2, "0")}</span>
        <i className="rr-line" />
      </div>
      <div className="rr-body">
        <div className="rr-line-controls">
          <label className="rr-field">
            <span className="rr-label">字段</span>
            <select
              aria-label={`第 ${n} 条条件字段`}
              value={row.field}
              onChange={(e) => onChange(newRow(e.target.value as RuleField, row.uid))}
            >
              {RULE_FIELDS.map((f) => (
                <option key={f} value={f}>
                  {RULE_FIELD_LABELS[f]}
                </option>
              ))}
            </select>
          </label>
          <label className="rr-field">
            <span className="rr-label">判断</span>
            <select
              aria-label={`第 ${n} 条条件判断方式`}
              value={row.op}
              onChange={(e) => onChange({ ...row, op: e.target.value })}
            >
              {RULE_OPERATORS[row.field].map((o) => (
                <option key={o.op} value={o.op}>
                  {o.label}
                </option>
              ))}
            </select>
          </label>
          <span className="rr-summary" title="条件摘要">
            {operatorLabel(row.field, row.op)}
          </span>
          <button
            type="button"
            className="icon-btn sm rr-delete"
            title="删除这条条件"
            aria-label={`删除第 ${n} 条条件`}
            onClick={onDelete}
          >
            <IconTrash size={14} />
          </button>
        </div>
        <ValueEditor {...props} />
      </div>
    </div>
  );
}
