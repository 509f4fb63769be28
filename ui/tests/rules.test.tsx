import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import type { SmartFolder } from "../src/core/types";
import { RuleEditor } from "../src/views/rules/RuleEditor";
import {
  MB, UNPARSABLE_RULES, convertRows, describeRule, formatRuleSize, loadEditorState, localMidnight, newRow, rowFromRule,
  rulesJsonText, type RuleRow,
} from "../src/views/rules/rules";
import { FakeShell, deferred } from "./fakeShell";
import { asset, tag } from "./fixtures";

const row = (field: RuleRow["field"], patch: Partial<RuleRow> = {}): RuleRow => ({ ...newRow(field), ...patch });
const sf = (rules_json: string, over: Partial<SmartFolder> = {}): SmartFolder => ({
  id: "s1", name: "规则", icon: null, rules_json, enabled: true, created_at: 0, updated_at: 0, ...over,
});

describe("convertRows", () => {
  it.each<[string, RuleRow, unknown]>([
    ["kinds in the order chosen", row("kind", { kinds: ["video", "image"] }), ["video", "image"]],
    ["tag names without empties", row("tag", { op: "has_all", tagNames: ["a", "", "b"] }), ["a", "b"]],
    ["keyword trimmed", row("name", { text: "  海报 " }), "海报"],
    ["days rounded down", row("mtime", { days: "2.7" }), 2],
    ["size in bytes", row("size", { mb: "1.5" }), 1572864],
    ["size range", row("size", { op: "between", mb: "1", mb2: "50" }), [1048576, 52428800]],
    ["favorite", row("favorite"), true],
    ["untagged", row("untagged"), true],
  ])("%s", (_l, r, value) => {
    expect(convertRows([r])).toEqual({ rules: [{ field: r.field, op: r.op, value }], error: null });
  });

  it.each<[RuleRow, string]>([
    [row("kind"), "请至少选择一个类型"],
    [row("tag", { tagNames: [""] }), "请至少选择一个标签"],
    [row("name", { text: "   " }), "请填写文件名关键词"],
    [row("mtime"), "请填写大于 0 的天数"],
    [row("date_added", { op: "older_than", days: "0.5" }), "请填写大于 0 的天数"],
    [row("mtime", { op: "lt", date: "2026-3-1" }), "请选择日期"],
    [row("size", { mb: "0" }), "请填写大于 0 的大小（MB）"],
    [row("size", { op: "between", mb: "1" }), "请填写区间上限（MB）"],
    [row("size", { op: "between", mb: "1", mb2: "0.5" }), "大小区间的上限不能小于下限"],
  ])("row %# reports its message", (r, msg) => {
    expect(convertRows([row("favorite"), r]).error).toBe(`第 2 条条件：${msg}`);
  });

  it("dates save local midnight, rolling over impossible days", () => {
    expect(convertRows([row("mtime", { op: "lt", date: "2026-03-01" })]).rules[0].value).toBe(new Date(2026, 2, 1).getTime());
    expect(localMidnight("2026-02-30")).toBe(new Date(2026, 2, 2).getTime());
    expect(localMidnight("2026/03/01")).toBeNull();
  });
});

describe("rowFromRule", () => {
  it.each<[string, unknown]>([
    ["a field outside the editor", { field: "ext", op: "in", value: ["png"] }],
    ["a nested group", { rules: [{ field: "kind", op: "in", value: ["image"] }], match: "any" }],
    ["a foreign operator", { field: "kind", op: "has_any", value: ["image"] }],
    ["kinds that are not a list", { field: "kind", op: "in", value: "image" }],
    ["a date that is not a number", { field: "mtime", op: "gt", value: "2026-01-01" }],
    ["a size range of one", { field: "size", op: "between", value: [1] }],
  ])("keeps %s as an advanced rule", (_l, rule) => {
    expect(rowFromRule(rule)).toBeNull();
  });

  it("shows stored values in the editor's units", () => {
    expect(rowFromRule({ field: "size", op: "gt", value: 10_000_000 })!.mb).toBe("9.54");
    expect(rowFromRule({ field: "size", op: "between", value: [MB, 50 * MB] })).toMatchObject({ mb: "1", mb2: "50" });
    expect(rowFromRule({ field: "mtime", op: "lt", value: new Date(2026, 2, 1, 15).getTime() })!.date).toBe("2026-03-01");
    expect(rowFromRule({ field: "date_added", op: "within_days" })!.days).toBe("");
    expect(rowFromRule({ field: "favorite", op: "eq", value: "anything" })!.field).toBe("favorite");
  });

  it("an untouched stored value saves unchanged; an edited one converts", () => {
    const stored = rowFromRule({ field: "size", op: "gt", value: 10_000_000 })!;
    expect(convertRows([stored]).rules[0].value).toBe(10_000_000);
    expect(convertRows([{ ...stored, mb: "9.5" }]).rules[0].value).toBe(Math.round(9.5 * MB));
    expect(convertRows([{ ...stored, op: "lt" }]).rules[0].value).toBe(Math.round(9.54 * MB));
  });
});

describe("loadEditorState and the saved JSON", () => {
  it("carries advanced rules after the visible ones", () => {
    const st = loadEditorState(
      sf(JSON.stringify({ rules: [{ field: "ext", op: "in", value: ["png"] }, { field: "kind", op: "in", value: ["image"] }], match: "any" })),
    );
    expect(st.match).toBe("any");
    expect(st.rows.map((r) => r.field)).toEqual(["kind"]);
    expect(rulesJsonText(convertRows(st.rows).rules, st.advanced, st.match, true)).toBe(
      '{"rules":[{"field":"kind","op":"in","value":["image"]},{"field":"ext","op":"in","value":["png"]}],"match":"any","enabled":true}',
    );
  });

  it.each(["not json", "[1]", '{"rules":{"field":"kind"}}'])("warns on unreadable rules %j", (text) => {
    const st = loadEditorState(sf(text));
    expect(st.error).toBe(UNPARSABLE_RULES);
    expect(st.advanced).toEqual([]);
    expect(st.rows.map((r) => r.field)).toEqual(["kind"]);
  });

  it("a new folder starts enabled with one kind row", () => {
    expect(loadEditorState(undefined)).toMatchObject({ name: "", enabled: true, match: "all", advanced: [], error: null });
  });
});

describe("describeRule", () => {
  it.each<[unknown, string]>([
    [{ field: "kind", op: "not_in", value: ["image", "zzz"] }, "不属于 图片 / zzz"],
    [{ field: "tag", op: "has_all", value: ["a", "b"] }, "同时含 a / b"],
    [{ field: "name", op: "starts_with", value: "IMG" }, "文件名 以关键词开头「IMG」"],
    [{ field: "size", op: "between", value: [1024, 3 * MB] }, "大小 1.0 KB – 3.0 MB"],
    [{ field: "size", op: "lt", value: 10 }, "大小 小于 10 B"],
    [{ field: "mtime", op: "within_days", value: 7 }, "修改于最近 7 天内"],
    [{ field: "date_added", op: "older_than", value: 3 }, "添加于 3 天前"],
    [{ field: "mtime", op: "gt", value: new Date(2026, 0, 5).getTime() }, "修改时间 晚于 2026-01-05"],
    [{ field: "ext", op: "in", value: ["png"] }, "ext in"],
  ])("%j → %s", (rule, text) => {
    expect(describeRule(rule)).toBe(text);
  });
  it("formats rule sizes", () => {
    expect([1023, 1024, MB].map(formatRuleSize)).toEqual(["1023 B", "1.0 KB", "1.0 MB"]);
  });
});

describe("RuleEditor", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell().install();
    appStore.setState({ ...initialAppData(), ready: true, activeLibId: 1, tags: [tag("t1", "精选")], sfModal: { open: true, editingId: null } });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("estimates 220 ms after the last change and keeps only the newest reply", async () => {
    vi.useFakeTimers();
    const replies = [deferred(), deferred()];
    let n = 0;
    shell.on("query_assets", () => replies[n++].promise);
    render(<RuleEditor />);
    expect(screen.getByText("第 1 条条件：请至少选择一个类型")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "图片" }));
    await act(async () => vi.advanceTimersByTime(219));
    expect(shell.named("query_assets")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    fireEvent.click(screen.getByRole("button", { name: "视频" }));
    await act(async () => vi.advanceTimersByTime(220));
    expect(shell.named("query_assets").map((c) => c.args.rules)).toEqual([
      { rules: [{ field: "kind", op: "in", value: ["image"] }], match: "all" },
      { rules: [{ field: "kind", op: "in", value: ["image", "video"] }], match: "all" },
    ]);
    await act(async () => replies[1].resolve([asset("x", { name: "新.png" })]));
    await act(async () => replies[0].resolve([asset("o1"), asset("o2"), asset("o3")]));
    expect(document.querySelector(".sf-preview.ok b")!.textContent).toBe("1");
    expect(screen.getByText("新.png")).toBeTruthy();
  });

  it("saves the rules JSON, selects the folder and reports the count", async () => {
    shell.on("query_assets", () => [asset("a"), asset("b")]);
    shell.on("save_smart_folder", (args) => ({ ...sf(args.rulesJson), id: "sf_new", name: args.name }));
    vi.useFakeTimers();
    render(<RuleEditor />);
    fireEvent.click(screen.getByText("保存并生效"));
    expect(screen.getByRole("alert").textContent).toBe("请先给智能文件夹起个名字");
    fireEvent.change(screen.getByLabelText("智能文件夹名称"), { target: { value: " 图片与视频 " } });
    fireEvent.click(screen.getByRole("button", { name: "图片" }));
    fireEvent.click(screen.getByRole("button", { name: "视频" }));
    await act(async () => vi.advanceTimersByTime(300));
    vi.useRealTimers();
    await act(async () => {
      fireEvent.click(screen.getByText("保存并生效"));
    });
    expect(shell.named("save_smart_folder")[0].args).toEqual({
      id: null,
      name: "图片与视频",
      rulesJson: '{"rules":[{"field":"kind","op":"in","value":["image","video"]}],"match":"all","enabled":true}',
      enabled: true,
    });
    const s = appStore.getState();
    expect(s.sfModal.open).toBe(false);
    expect(s.filter).toEqual({ type: "smart", smartId: "sf_new" });
    expect(s.toast).toBe("已保存并实时生效：智能文件夹「图片与视频」匹配 2 个素材");
  });

  it("changing the field drops chosen tags; changing the operator keeps them; missing tags are named", () => {
    appStore.setState({
      smartFolders: [sf(JSON.stringify({ rules: [{ field: "tag", op: "has_any", value: ["精选", "已删"] }], match: "all" }))],
      sfModal: { open: true, editingId: "s1" },
    });
    render(<RuleEditor />);
    expect(screen.getByText("含已不存在的标签：已删（保存后不会命中素材）")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("第 1 条条件判断方式"), { target: { value: "has_none" } });
    expect(screen.getByRole("button", { name: /已删/ }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(screen.getByLabelText("第 1 条条件字段"), { target: { value: "name" } });
    expect(screen.queryByText(/含已不存在的标签/)).toBeNull();
    expect((screen.getByLabelText("第 1 条条件关键词") as HTMLInputElement).value).toBe("");
  });
});
