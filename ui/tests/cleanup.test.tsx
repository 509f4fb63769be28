import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import type { CleanupBatch, CleanupPlan, DuplicatesReport } from "../src/core/types";
import { DuplicatesDialog } from "../src/views/cleanup/DuplicatesDialog";
import { CleanupPlanDialog } from "../src/views/cleanup/CleanupPlanDialog";
import { PerformanceDialog } from "../src/views/cleanup/PerformanceDialog";
import { latestScan, recentScans, stageTitle } from "../src/views/cleanup/cleanupVocab";
import { FakeShell, flush } from "./fakeShell";
import { asset, library } from "./fixtures";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  appStore.setState({ ...initialAppData(), ready: true, activeLibId: 1, libraries: [library(1)] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const MB = 1048576;
const report = (groups: number): DuplicatesReport => ({
  library_id: 1,
  candidate_files: 7,
  group_count: groups,
  duplicate_files: groups * 3,
  total_wasted: groups * 2 * MB,
  elapsed_ms: 12,
  groups: Array.from({ length: groups }, (_, g) => ({
    hash: `${g}`.repeat(64),
    size: MB,
    count: 3,
    wasted: 2 * MB,
    items: ["a", "b", "c"].map((n) => asset(`${g}${n}`, { name: `${n}.png`, rel_path: `d${g}/${n}.png`, size: MB })),
  })),
});
const batch = (i: number, restored = false): CleanupBatch => ({
  batch_id: `b${i}`,
  created_at: "2026-12-30 10:00",
  policy_label: "保留路径最短",
  moved: 2,
  total_bytes: 2 * MB,
  restored,
  restored_at: restored ? "2026-12-30 11:00" : null,
});
const text = () => document.body.textContent ?? "";

describe("DuplicatesDialog", () => {
  it("shows a group with its sizes, six of eight batches, and a confirmation per row", () => {
    appStore.setState({
      dupOpen: true,
      dupReport: report(1),
      cleanupBatches: [batch(1, true), ...Array.from({ length: 7 }, (_, i) => batch(i + 2))],
    });
    render(<DuplicatesDialog />);
    expect(screen.getByText("01")).toBeTruthy();
    expect(screen.getByText("3 个文件内容完全相同")).toBeTruthy();
    expect(screen.getByText(`每个 1.0 MB · SHA-256 ${"0".repeat(10)}…`)).toBeTruthy();
    expect(screen.getAllByText("可释放 2.0 MB")).toHaveLength(2);
    expect(screen.getByText("共 8 批")).toBeTruthy();
    expect(document.querySelectorAll(".db-row")).toHaveLength(6);
    expect(screen.getByText("已于 2026-12-30 11:00 恢复")).toBeTruthy();
    expect(screen.getAllByText("恢复本批")).toHaveLength(5);

    fireEvent.click(screen.getAllByText("移到回收站")[0]);
    const ask = appStore.getState().confirmState!;
    expect(ask).toMatchObject({ title: "移到回收站", body: "确认把「a.png」移到回收站？", danger: true, confirmLabel: "移到回收站" });
    expect(ask.detail).toBe("文件（1.0 MB）会移入回收站并在此素材库里标记为丢失；可从回收站找回。不会自动批量删除任何文件。");
    fireEvent.click(screen.getAllByText("恢复本批")[0]);
    expect(appStore.getState().confirmState).toMatchObject({
      title: "恢复本批文件",
      body: "确认把批次 b2 的 2 个文件从安全回收站移回原路径？",
      confirmLabel: "恢复本批",
    });
  });

  it("a batch with a damaged manifest is listed as such, without a restore button", () => {
    const damaged = { ...batch(3), policy_label: "", moved: 4, manifest_damaged: true };
    appStore.setState({ dupOpen: true, dupReport: report(1), cleanupBatches: [damaged, batch(2)] });
    render(<DuplicatesDialog />);
    expect(screen.getByText("清单已损坏")).toBeTruthy();
    expect(text()).toContain("清理清单已损坏，无法按批次恢复 · 4 个文件仍在安全回收站");
    expect(screen.getAllByText("恢复本批")).toHaveLength(1);
  });

  it("without duplicates shows only the no-duplicates line, even when batches exist", () => {
    appStore.setState({ dupOpen: true, dupReport: report(0), cleanupBatches: [batch(1)] });
    render(<DuplicatesDialog />);
    expect(text()).toContain("没有发现内容相同的重复文件（同大小候选 7 个，比对耗时 12 ms）");
    expect(text()).not.toContain("整组安全清理 · 保留策略");
    expect(text()).not.toContain("清理批次");
  });

  it("switching the policy clears a shown plan", () => {
    appStore.setState({ dupOpen: true, dupReport: report(1), cleanupPlan: {} as CleanupPlan });
    render(<DuplicatesDialog />);
    fireEvent.click(screen.getByText("保留最新修改"));
    expect(appStore.getState()).toMatchObject({ cleanupPolicy: "keep_newest", cleanupPlan: null });
  });
});

const plan = (ok: boolean): CleanupPlan => ({
  policy: "keep_oldest",
  policy_label: "保留最早修改",
  total_groups: 1,
  selected_groups: 1,
  keep_count: 1,
  remove_count: 2,
  freed_bytes: 2 * MB,
  elapsed_ms: 3,
  items: [{ asset_id: "0b", name: "b.png", rel_path: "d0/b.png", size: MB }, { asset_id: "0c", name: "c.png", rel_path: "d0/c.png", size: MB }],
  groups: [{ hash: "f".repeat(64), count: 3, size: MB, kept: { name: "a.png", rel_path: "d0/a.png", size: MB }, remove: [] }],
  precheck: {
    ok,
    needed_bytes: 2 * MB,
    free_bytes: 10 * MB,
    same_volume: true,
    trash_root: "/data/safe-trash",
    checks: [{ id: "space", ok, label: "空间预检", detail: "够用" }],
  },
});

describe("CleanupPlanDialog", () => {
  it("a failed precheck disables the execute button and says why", () => {
    appStore.setState({ cleanupPlan: plan(false) });
    render(<CleanupPlanDialog />);
    expect(text()).toContain("预检未通过，无法执行（整批不删）");
    expect(text()).toContain("待移 2.0 MB · 目标卷剩余 10.0 MB · 同卷移动（rename） · 回收站 /data/safe-trash");
    expect((screen.getByText("移入安全回收站（2 个）") as HTMLButtonElement).disabled).toBe(true);
  });

  it("executes, shows the result face, restores and changes its title", async () => {
    shell
      .on("execute_duplicate_cleanup", () => ({ ok: true, moved: 2, freed_bytes: 2 * MB, elapsed_ms: 5, batch_id: "b9", trash_dir: "/data/safe-trash/b9", items: plan(true).items }))
      .on("restore_cleanup_batch", () => ({ ok: true, restored: 2, verified: 2 }))
      .on("query_assets", () => [])
      .on("list_tags", () => [])
      .on("list_smart_folders", () => [])
      .on("get_canvas_state", () => [])
      .on("find_duplicates", () => report(1))
      .on("list_cleanup_batches", () => ({ batches: [] }));
    appStore.setState({ cleanupPlan: plan(true), durationsChecked: { 1: true } });
    render(<CleanupPlanDialog />);
    expect(text()).toContain("将移入安全回收站 2 个文件，不直接删除");
    await act(async () => {
      fireEvent.click(screen.getByText("移入安全回收站（2 个）"));
      await flush();
      await flush();
    });
    expect(shell.named("execute_duplicate_cleanup")[0].args).toMatchObject({ policy: "keep_shortest", removeIds: ["0b", "0c"] });
    expect(screen.getByRole("heading").textContent).toBe("已移入安全回收站");
    expect(text()).toContain("批次 b9 · 移入 2 个 · 释放 2.0 MB · 未直接删除，可一键恢复");
    await act(async () => {
      fireEvent.click(screen.getByText("恢复本批（校验 SHA-256）"));
      await flush();
      await flush();
    });
    expect(screen.getByRole("heading").textContent).toBe("已恢复本批 · SHA-256 校验通过");
    expect(screen.queryByText("恢复本批（校验 SHA-256）")).toBeNull();
    expect(text()).toContain("已从安全回收站恢复 2 个文件 · SHA-256 校验 2/2 通过");
  });

  it("the failure face names the stage and whether anything had moved", () => {
    appStore.setState({ cleanupPlan: plan(true), cleanupResult: { ok: false, stage: "move", error: "io", rolled_back: true } });
    render(<CleanupPlanDialog />);
    expect(text()).toContain("清理未执行 · 整批未删除任何文件");
    expect(text()).toContain("文件移动失败（已回滚） · 已移动文件全部回滚");
    expect(stageTitle("strange")).toBe("strange");
  });

  it("the mask does not close the plan while the batch is moving", () => {
    appStore.setState({ cleanupPlan: plan(true), cleanupBusy: true });
    render(<CleanupPlanDialog />);
    fireEvent.mouseDown(document.querySelector(".modal-mask")!);
    expect(appStore.getState().cleanupPlan).not.toBeNull();
  });
});

describe("PerformanceDialog", () => {
  const scans = Array.from({ length: 10 }, (_, i) => ({ ts: 0, mode: i === 9 ? "incremental" : "full", total: i, elapsed_ms: 100 + i }));

  it("reads the latest scan from the end and lists the six newest first", () => {
    expect(latestScan(scans)?.total).toBe(9);
    expect(recentScans(scans).map((s) => s.total)).toEqual([9, 8, 7, 6, 5, 4]);
    expect(latestScan([])).toBeNull();
  });

  it("renders a report without benchmark and exports to the picked folder", async () => {
    appStore.setState({
      perfOpen: true,
      perfState: {
        startup: { median_ms: 800, recent_ms: [700, 900], samples: 2 },
        scan: scans,
        search: { samples: 0, p50_ms: null, p95_ms: null, avg_ms: null, max_ms: null },
        bench: null,
        db: { assets: 3 },
        safe_trash: { batches: 1, total_bytes: MB },
        app_version: "0.2.1",
        diagnostics_dir: "/data/diagnostics",
      },
    });
    render(<PerformanceDialog />);
    expect(text()).toContain("最近 2 次中位数 · 采样 2 次 · [700, 900] ms");
    expect(text()).toContain("大库基准（未导入 bench.json）");
    expect(text()).toContain("将 --search-bench 的输出拷到 diagnostics/bench.json 后");
    expect(document.querySelectorAll(".perf-table tbody tr")).toHaveLength(6);
    expect(text()).toContain("1 批 · 1.0 MB");
    expect(text()).toContain("v0.2.1");

    shell.on("plugin:dialog|open", () => null);
    fireEvent.click(screen.getByText("选择文件夹并导出诊断包"));
    await waitFor(() => expect(text()).toContain("未选择文件夹：已取消导出"));
    expect(shell.named("export_diagnostics")).toHaveLength(0);

    shell
      .on("plugin:dialog|open", () => "/tmp/out")
      .on("export_diagnostics", () => ({ ok: true, package: "pkg", files_count: 3, zip_bytes: 2048, folder: "/tmp/out/pkg", zip: "/tmp/out/pkg.zip", diagnostics_files: [] }));
    fireEvent.click(screen.getByText("选择文件夹并导出诊断包"));
    await waitFor(() => expect(text()).toContain("导出目标：/tmp/out"));
    expect(shell.named("export_diagnostics")[0].args).toEqual({ targetDir: "/tmp/out" });
    expect(text()).toContain("已导出 pkg：3 个文件 · zip 2.0 KB");
    expect(text()).toContain("包含日志：（暂无诊断日志，仅版本信息与清单）");
    expect(text()).toContain("导出目标：/tmp/out");
    expect(text()).not.toContain("未选择文件夹");
  });
});
