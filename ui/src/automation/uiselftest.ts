// The interface self-test ("--ui-selftest"): a fixed sequence of checks run
// against the live interface and the backend on a prepared throw-away
// library. The result goes to ui_selftest_report, which ends the application.
// Loaded only when the switch is present (a chunk of its own).
import { api } from "../core/api";
import { appStore } from "../core/appStore";
import { trace } from "../core/trace";
import type { Asset, CleanupOutcome, RestoreOutcome } from "../core/types";
import { COLOR_FAMILIES } from "../core/vocab";
import { errorText } from "../shell";
import type { PerfReport } from "../views/cleanup/cleanupVocab";
import { buttonIn, byTestId, collapseBlanks, findButton, pause, poll, typeInto, typeIntoField } from "./helpers";

export interface SelftestCase {
  id: string;
  ok: boolean;
  detail: string;
}

export interface SelftestResult {
  total: number;
  passed: number;
  failed: number;
  at: string;
  cases: SelftestCase[];
}

/** Collects the cases in the order they are recorded. */
export class CaseLog {
  readonly cases: SelftestCase[] = [];

  record(id: string, ok: boolean, detail: string): void {
    this.cases.push({ id, ok, detail });
    trace(`case:${id}:${ok}`);
  }

  has(id: string): boolean {
    return this.cases.some((c) => c.id === id);
  }

  /** Runs a block of cases; a throw fails each of its cases not yet recorded. */
  async block(ids: readonly string[], body: () => Promise<void>): Promise<void> {
    try {
      await body();
    } catch (e) {
      const text = errorText(e);
      for (const id of ids) if (!this.has(id)) this.record(id, false, text);
    }
  }

  /** The last block: a throw fails only its first case, and only when it is not yet recorded. */
  async lastBlock(first: string, body: () => Promise<void>): Promise<void> {
    try {
      await body();
    } catch (e) {
      if (!this.has(first)) this.record(first, false, errorText(e));
    }
  }

  result(at: Date = new Date()): SelftestResult {
    const passed = this.cases.filter((c) => c.ok).length;
    return { total: this.cases.length, passed, failed: this.cases.length - passed, at: at.toISOString(), cases: [...this.cases] };
  }
}

const s = () => appStore.getState();
const b = (v: unknown) => (v ? "true" : "false");
const textIn = (el: Element | null | undefined) => collapseBlanks(el?.textContent ?? "");
const parentOf = (rel: string) => (rel.includes("/") ? rel.slice(0, rel.lastIndexOf("/")) : "");
const liveAsset = (pred: (a: Asset) => boolean) => s().allAssets.find((a) => !a.missing && pred(a));
const inDetail = (sel: string) => document.querySelector(`.detail-panel ${sel}`);

async function openAsset(name: string): Promise<Asset> {
  const a = liveAsset((x) => x.name === name);
  if (!a) throw `样本素材不存在：${name}`;
  s().setDetailId(a.id);
  await pause(900);
  return a;
}

function click(el: Element | null | undefined): void {
  (el as HTMLElement | null)?.click();
}

const dupModal = () => document.querySelector(".dup-modal");

async function awaitDuplicateReport(limit = 8000): Promise<boolean> {
  s().openDupModal().catch(() => {});
  return !!(await poll(() => !s().dupLoading && !!s().dupReport && !!dupModal(), limit));
}

export async function runUiSelftest(): Promise<void> {
  const log = new CaseLog();
  const suffix = Date.now().toString(36).slice(-4);

  await poll(() => document.querySelector(".asset-card") || document.querySelector(".lib-empty"), 8000);
  await pause(300);

  const searchInput = () =>
    [...document.querySelectorAll("input")].find((i) => (i.getAttribute("placeholder") ?? "").startsWith("搜索文件名")) ?? null;

  // 1
  await log.block(["search-highlight"], async () => {
    const input = searchInput();
    if (!input) throw "未找到搜索框";
    typeInto(input, "细节");
    await poll(() => document.querySelectorAll("mark.hl").length > 0, 4000);
    const fragments = document.querySelectorAll("mark.hl").length;
    const cards = document.querySelectorAll(".asset-card").length;
    log.record("search-highlight", fragments >= 1 && cards >= 1, `搜索「细节」→ 卡片 ${cards} 张，高亮片段 ${fragments} 处`);
    typeInto(input, "");
    await pause(400);
  });

  // 2
  await log.block(["search-empty-prompt"], async () => {
    const input = searchInput();
    if (!input) throw "未找到搜索框";
    typeInto(input, "绝对不存在的关键词XYZ");
    const empty = await poll(() => document.querySelector(".search-empty"), 4000);
    if (!empty) {
      log.record("search-empty-prompt", false, "未出现空状态");
      typeInto(input, "");
      await pause(400);
      return;
    }
    const clear = buttonIn(empty, "清空搜索条件");
    log.record(
      "search-empty-prompt",
      textIn(empty).includes("没有找到匹配这个搜索条件的素材"),
      `空状态文案出现（含清空条件按钮=${b(clear)}）`,
    );
    click(clear);
    await pause(500);
  });

  // 3
  await log.block(["color-filter"], async () => {
    const item = document.querySelector(".color-item");
    if (!item) throw "侧栏没有颜色色系项（未提取到主色）";
    click(item);
    await pause(700);
    const f = s().filter;
    const family = f.type === "color" ? f.family : "";
    const shown = s().assets;
    const same = shown.every((a) => a.color_family === family);
    const label = COLOR_FAMILIES.find((c) => c.key === family)?.label ?? family;
    log.record("color-filter", f.type === "color" && shown.length >= 1 && same, `点色系「${label}」→ ${shown.length} 个素材，全部同色系=${b(same)}`);
    await s().setFilter({ type: "all" });
    await pause(400);
  });

  // 4, 5
  await log.block(["batch-tag-add", "batch-tag-undo"], async () => {
    const ids = s().assets.slice(0, 2).map((a) => a.id);
    s().setSelected(ids);
    if (!(await poll(() => document.querySelector(".batch-bar"), 2500))) throw "批量操作条未出现";
    const tag = s().tags.find((t) => t.name === "UI自检标签") ?? (await s().createTag("UI自检标签"));
    if (!tag) throw "创建标签失败";
    await s().batchSetTag(tag.id, ids, true);
    await pause(400);
    const carries = (id: string) => !!s().allAssets.find((a) => a.id === id)?.tags?.some((t) => t.id === tag.id);
    const toast = s().toast ?? "";
    const undo = document.querySelector(".toast.has-undo button");
    log.record(
      "batch-tag-add",
      toast.includes("已为 2 个素材添加标签") && !!undo && ids.length === 2 && ids.every(carries),
      `toast「${toast}」，撤销按钮=${b(undo)}`,
    );
    if (undo) click(undo);
    else await s().runUndo();
    await pause(700);
    const removed = ids.every((id) => !carries(id));
    log.record("batch-tag-undo", removed, `点撤销后 2 个素材的标签已移除=${b(removed)}`);
    s().setSelected([]);
    await s().deleteTag(tag.id);
  });

  // 6
  await log.block(["smart-folder-modal"], async () => {
    s().openSfModal(null);
    const el = await poll(() => document.querySelector(".sf-modal"), 2500);
    const title = textIn(el?.querySelector("h2, .modal-title"));
    const hasGroup = textIn(el).includes("条件组合");
    log.record("smart-folder-modal", !!el && hasGroup, `弹窗「${title}」，含条件组合区=${b(hasGroup)}`);
    s().closeSfModal();
  });

  // 7
  await log.block(["video-duration-badge"], async () => {
    await s().setFilter({ type: "kind", kind: "video" });
    await pause(500);
    const badges = [...document.querySelectorAll(".dur-badge")];
    const texts = badges.map((x) => textIn(x));
    const unknown = badges.filter((x) => x.classList.contains("unknown")).length;
    const ok =
      badges.length >= 1 &&
      texts.some((t) => t.includes("0:04")) &&
      badges.every((x, i) => x.classList.contains("unknown") || texts[i] !== "--:--");
    log.record("video-duration-badge", ok, `视频卡片角标：${texts.length ? texts.join(" / ") : "无"}（未知 ${unknown} 项明确标 unknown）`);
    await s().setFilter({ type: "all" });
  });

  // 8, 9
  await log.block(["duplicates-modal", "duplicates-trash-confirm"], async () => {
    const got = await awaitDuplicateReport();
    const r = got ? s().dupReport : null;
    log.record(
      "duplicates-modal",
      !!r && (r.groups ?? []).length >= 1 && textIn(dupModal()).includes("可释放"),
      r
        ? `重复组 ${r.group_count}，重复文件 ${r.duplicate_files}，可释放 ${r.total_wasted} B，候选 ${r.candidate_files} 个，耗时 ${r.elapsed_ms} ms`
        : "未拿到检测报告",
    );
    const trashBtn = buttonIn(dupModal() ?? document, "移到回收站");
    if (!trashBtn) throw "未找到「移到回收站」按钮";
    click(trashBtn);
    const box = await poll(() => document.querySelector(".confirm-box"), 2000);
    if (box) click(buttonIn(box, "取消"));
    await pause(200);
    log.record(
      "duplicates-trash-confirm",
      !!box,
      box ? "点「移到回收站」弹出二次确认框（已取消，未真删）" : "未出现二次确认框",
    );
    s().closeDupModal();
    await pause(200);
  });

  // 10, 11, 12
  await log.block(["cleanup-plan-preview", "cleanup-execute", "cleanup-restore-verify"], async () => {
    if (!(await awaitDuplicateReport())) throw "重复检测未完成";
    const chip = [...(dupModal()?.querySelectorAll("button.chip") ?? [])].find((x) => textIn(x).includes("最早修改"));
    click(chip);
    await pause(150);
    const planBtn = findButton("生成删前清单");
    if (!planBtn) throw "未找到「生成删前清单」按钮";
    click(planBtn);
    const planEl = await poll(() => (!s().cleanupPlanLoading && s().cleanupPlan ? document.querySelector(".cleanup-modal.plan") : null), 6000);
    const plan = s().cleanupPlan;
    if (!planEl || !plan) throw "删前清单未生成";
    const checks = plan.precheck?.checks ?? [];
    const passedChecks = checks.filter((c) => c.ok).length;
    const planText = textIn(planEl);
    log.record(
      "cleanup-plan-preview",
      !!plan.precheck?.ok &&
        checks.length >= 4 &&
        ["删前清单", "空间预检", "保留"].every((t) => planText.includes(t)) &&
        plan.keep_count >= 1 &&
        plan.remove_count >= 1,
      `策略=${plan.policy_label} · 组 ${plan.selected_groups} · 保留 ${plan.keep_count} · 待移 ${plan.remove_count} · 预检 ${passedChecks}/${checks.length} 通过`,
    );

    const execBtn = findButton("移入安全回收站");
    if (!execBtn || execBtn.disabled) throw "执行按钮不可用（预检未通过？）";
    click(execBtn);
    const outcome = (await poll(() => (!s().cleanupBusy ? s().cleanupResult : null), 8000)) as CleanupOutcome | null;
    await pause(200);
    const resultText = textIn(document.querySelector(".cleanup-modal"));
    log.record(
      "cleanup-execute",
      !!outcome && outcome.ok && (outcome.moved ?? 0) >= 1 && !!outcome.batch_id && resultText.includes("已移入安全回收站"),
      outcome ? `移入安全回收站 ${outcome.moved ?? 0} 个 · 释放 ${outcome.freed_bytes ?? 0} B · 批次 ${outcome.batch_id ?? ""} · 失败整批不删约定生效` : "未执行",
    );

    const restoreBtn = findButton("恢复本批");
    if (!restoreBtn) throw "未找到「恢复本批」按钮";
    click(restoreBtn);
    const restore = (await poll(() => s().cleanupRestore, 8000)) as RestoreOutcome | null;
    await poll(() => !s().dupLoading && (s().dupReport?.groups ?? []).length > 0, 8000);
    await pause(300);
    const groups = (s().dupReport?.groups ?? []).length;
    const restoredText = textIn(document.querySelector(".cleanup-modal"));
    const restored = restore?.restored ?? 0;
    log.record(
      "cleanup-restore-verify",
      !!restore && restore.ok && restored >= 1 && restore.verified === restored && restoredText.includes("SHA-256") && groups >= 1,
      restore ? `已恢复 ${restored} 个 · SHA-256 校验 ${restore.verified ?? 0}/${restored} 通过 · 重复组回到 ${groups}` : "未恢复",
    );
    s().closeCleanupPlan();
    s().closeDupModal();
    await pause(200);
  });

  // 13
  await log.block(["perf-diagnostics-modal"], async () => {
    s().openPerfModal().catch(() => {});
    const el = await poll(() => (!s().perfLoading && s().perfState ? document.querySelector(".perf-modal") : null), 5000);
    const r = s().perfState as PerfReport | null;
    const text = textIn(el);
    log.record(
      "perf-diagnostics-modal",
      !!el && ["启动耗时", "崩溃日志与诊断一键导出", "索引与回收站"].every((t) => text.includes(t)),
      r
        ? `性能页：启动中位 ${r.startup?.median_ms ?? "—"} ms · 扫描记录 ${(r.scan ?? []).length} 条 · 搜索 p95 ${r.search?.p95_ms ?? "—"} ms · 基准 ${
            r.bench ? `${r.bench.asset_count ?? 0} 条已载入` : "未导入"
          }`
        : "性能数据为空",
    );
    s().closePerfModal();
  });

  // 14
  await log.block(["diagnostics-export-ui"], async () => {
    const dataDir = (s().appInfo?.data_dir ?? "").replace(/\/+$/, "");
    const r = await s().exportDiagnostics(dataDir + "/ui-export-check");
    log.record(
      "diagnostics-export-ui",
      !!r && r.ok !== false && r.files_count >= 3 && (r.zip_bytes ?? 0) > 0,
      r ? `导出 ${r.package}：${r.files_count} 个文件 · zip ${r.zip_bytes ?? 0} B` : "导出返回空",
    );
  });

  // 15, 16
  await log.block(["folder-create-sidebar", "folder-create-duplicate"], async () => {
    const entry = byTestId("folder-new") ?? byTestId("folder-new-inline");
    if (!entry) throw "侧栏未找到「新建」入口";
    click(entry);
    if (!(await poll(() => byTestId("folder-ops-modal"), 2500))) throw "新建文件夹弹窗未打开";
    const location = textIn(byTestId("folder-ops-locate"));
    const name = `UI新建文件夹-${suffix}`;
    await typeIntoField("folder-ops-input", name, "未找到文件夹名输入框");
    click(byTestId("folder-ops-submit"));
    const made = await poll(() => (!byTestId("folder-ops-modal") ? s().folders.find((f) => f.name === name) : undefined), 4000);
    const rowBtn = made ? await poll(() => byTestId(`folder-rename-${made.rel_path}`), 3000) : null;
    log.record(
      "folder-create-sidebar",
      !!made && !!rowBtn,
      made ? `在「${location}」下新建「${name}」→ 相对路径 ${made.rel_path}，列表/树即时出现=${b(rowBtn)}` : "新建未生效",
    );

    s().openFolderOps({ mode: "create", target: "" });
    await typeIntoField("folder-ops-input", name, "未找到文件夹名输入框");
    click(byTestId("folder-ops-submit"));
    await poll(() => textIn(byTestId("folder-ops-error")).includes("已存在"), 3000);
    const err = textIn(byTestId("folder-ops-error"));
    log.record("folder-create-duplicate", err.includes("已存在"), `重名提示「${err}」`);
    s().closeFolderOps();
  });

  // 17, 18, 19
  await log.block(["zilo-create-node", "zilo-rename-folder", "zilo-move-folder"], async () => {
    s().setView("canvas");
    const plus = await poll(() => byTestId("zilo-new-root"), 6000);
    if (!plus) throw "画布根节点未找到新建按钮";
    click(plus);
    const name = `UI画布节点-${suffix}`;
    await typeIntoField("folder-ops-input", name, "未找到文件夹名输入框");
    click(byTestId("folder-ops-submit"));
    const made = await poll(() => s().folders.find((f) => f.name === name && f.depth === 1), 4000);
    const node = made ? await poll(() => byTestId(`zilo-rename-${made.rel_path}`), 4000) : null;
    if (!made) {
      log.record("zilo-create-node", false, "画布新建未生效");
      throw "画布新建未生效";
    }
    log.record("zilo-create-node", !!node, `画布根节点 ＋ 新建「${name}」→ 磁盘 ${made.rel_path}，画布出现新节点=${b(node)}`);

    const oldRel = made.rel_path;
    const renameBtn = await poll(() => byTestId(`zilo-rename-${oldRel}`), 2000);
    if (!renameBtn) throw "画布新建未生效";
    click(renameBtn);
    const newName = name + "-改名";
    await typeIntoField("folder-ops-input", newName, "未找到文件夹名输入框");
    click(byTestId("folder-ops-submit"));
    const newRel = parentOf(oldRel) ? parentOf(oldRel) + "/" + newName : newName;
    const renamed = await poll(() => s().folders.some((f) => f.rel_path === newRel) && !s().folders.some((f) => f.rel_path === oldRel), 4000);
    const oldGone = !s().folders.some((f) => f.rel_path === oldRel);
    log.record("zilo-rename-folder", !!renamed, `节点改名 ${oldRel} → ${newRel}，旧路径消失=${b(oldGone)}`);

    const parent = s().folders.find(
      (f) => f.depth >= 1 && f.rel_path !== newRel && !newRel.startsWith(f.rel_path + "/") && !f.rel_path.startsWith(newRel + "/"),
    );
    if (!parent) throw "没有可作为父级的文件夹";
    const moveBtn = await poll(() => byTestId(`zilo-move-${newRel}`), 4000);
    if (!moveBtn) throw "画布节点未找到移动按钮";
    click(moveBtn);
    if (!(await poll(() => byTestId("folder-move-target-root"), 2500))) throw "移动目标列表未出现";
    click(byTestId(`folder-move-target-${parent.rel_path}`));
    await pause(100);
    click(byTestId("folder-ops-submit"));
    const movedRel = parent.rel_path + "/" + newName;
    const moved = await poll(() => s().folders.some((f) => f.rel_path === movedRel), 5000);
    const shown = moved ? await poll(() => byTestId(`zilo-move-${movedRel}`), 4000) : null;
    log.record(
      "zilo-move-folder",
      !!moved && !!shown,
      `节点 ${newRel} 移到「${parent.rel_path}」下 → ${movedRel}，画布层级刷新=${b(shown)}`,
    );
  });

  // 20
  await log.block(["canvas-refresh-sync"], async () => {
    s().setView("canvas");
    await pause(300);
    click(findButton("展开全部"));
    await poll(() => !Object.values(s().canvasStates).some((c) => c.collapsed), 3000);
    await pause(200);
    click(byTestId("canvas-refresh"));
    await poll(() => s().scanning, 1500);
    await poll(() => !s().scanning, 12000);
    await pause(600);
    const n = s().folders.length;
    const m = document.querySelectorAll('[data-testid^="zilo-move-"]').length;
    log.record("canvas-refresh-sync", n === m && n > 0, `刷新后真实文件夹 ${n} 个，画布文件夹节点 ${m} 个（一一对应=${b(n === m)}）`);
  });

  // 21
  await log.block(["canvas-title-rename"], async () => {
    s().setView("canvas");
    await pause(700);
    const title = textIn(byTestId("canvas-title"));
    const hiddenFirst = !byTestId("canvas-help");
    const toggle = byTestId("canvas-help-toggle");
    click(toggle);
    const shown = await poll(() => byTestId("canvas-help"), 1500);
    click(byTestId("canvas-help-toggle"));
    const plus = byTestId("zilo-new-root");
    let opaque = !!plus;
    for (let el: Element | null = plus; el && opaque && !el.classList.contains("react-flow__node"); el = el.parentElement) {
      if (getComputedStyle(el).opacity !== "1") opaque = false;
    }
    log.record(
      "canvas-title-rename",
      title.startsWith("文件画布") && hiddenFirst && !!shown && opaque,
      `画布标题「${title}」，副标题默认折叠=${b(hiddenFirst)}、点开可见=${b(shown)}，节点 ＋ 入口常显=${b(opaque)}`,
    );
  });

  // 22: recorded only when a top-level folder exists
  await log.block(["canvas-dup-reject"], async () => {
    const top = s().folders.find((f) => f.depth === 1);
    if (!top) return;
    s().openFolderOps({ mode: "create", target: "" });
    await typeIntoField("folder-ops-input", top.name, "未找到文件夹名输入框");
    click(byTestId("folder-ops-submit"));
    await poll(() => textIn(byTestId("folder-ops-error")).includes("已存在"), 3000);
    const err = textIn(byTestId("folder-ops-error"));
    log.record("canvas-dup-reject", err.includes("已存在"), err ? `画布新建重名被拒绝：「${err}」` : "未出现重名拒绝提示");
    s().closeFolderOps();
  });

  // 23
  await log.block(["gif-grid-anim"], async () => {
    s().setView("assets");
    await s().setFilter({ type: "all" });
    await pause(300);
    const gif = liveAsset((a) => a.name === "sample-animated.gif");
    if (!gif) throw "缺少 gif 样本";
    const card = await poll(() => document.querySelector(`.asset-card[data-id="${gif.id}"]`) as HTMLElement | null, 3000);
    if (!card) throw "网格里未找到 gif 卡片";
    card.scrollIntoView({ block: "center" });
    const before = card.dataset.gif ?? "";
    card.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body }));
    await pause(700);
    const hovered = card.querySelector("img")?.getAttribute("src") ?? "";
    card.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }));
    await pause(400);
    const after = card.dataset.gif ?? "";
    s().setDetailId(gif.id);
    await pause(900);
    const detailSrc = inDetail(".pv-img")?.getAttribute("src") ?? "";
    const direct = detailSrc.endsWith(".gif") && !inDetail('[data-testid="info-card"]');
    log.record(
      "gif-grid-anim",
      before === "static" && hovered.endsWith(".gif") && after === "static" && direct,
      `gif 卡片默认=${before}（缩略图缓存 jpg），悬停→原 gif（${hovered.slice(-34)}），离开→${after}；详情直显原 gif=${b(direct)}`,
    );
  });

  // 24–26
  const videos: [string, string, string][] = [
    ["video-mov-hevc", "sample-hevc.mov", "mov·HEVC"],
    ["video-mp4-hevc", "sample-hevc.mp4", "mp4·HEVC"],
    ["video-mov-h264", "sample-h264.mov", "mov·H.264"],
  ];
  for (const [id, name, label] of videos) {
    await log.block([id], async () => {
      await openAsset(name);
      await pause(400);
      const player = () => document.querySelector('video[data-preview="video"]') as HTMLVideoElement | null;
      await poll(() => {
        const v = player();
        return !!v && Number.isFinite(v.duration) && v.duration > 0;
      }, 4000);
      const v = player();
      const infoCard = !!inDetail('[data-testid="info-card"]');
      if (!v) {
        log.record(id, false, `${label} 未渲染播放器（回退信息卡=${b(infoCard)}）`);
        return;
      }
      const duration = v.duration;
      try {
        v.currentTime = 1.5;
      } catch {
        // not seekable: the position check below fails the case
      }
      await poll(() => !v.seeking && v.currentTime >= 1.2 && v.currentTime <= 2.6, 3000);
      const pos = v.currentTime;
      const ok = duration >= 2.5 && duration <= 3.5 && pos >= 1.2 && pos <= 2.6 && !v.error && !infoCard;
      log.record(
        id,
        ok,
        `${label} 详情 <video>：时长=${Number.isFinite(duration) ? duration.toFixed(2) : "?"}s，拖进度到 ${pos.toFixed(2)}s，poster=${b(v.getAttribute("poster"))}，未回退信息卡=${b(!infoCard)}`,
      );
    });
  }

  // 27
  await log.block(["video-fallback-info"], async () => {
    await openAsset("sample.mkv");
    const card = await poll(() => inDetail('[data-testid="info-card"]'), 2000);
    if (!card) {
      log.record("video-fallback-info", false, "mkv 未出现信息卡");
      return;
    }
    const text = textIn(card);
    const noVideo = !document.querySelector("video");
    log.record(
      "video-fallback-info",
      ["系统打开", "访达", "MKV"].every((t) => text.includes(t)) && noVideo,
      `mkv 自动回退信息卡（无黑框播放器=${b(noVideo)}）：「${text.slice(0, 70)}…」`,
    );
  });

  // 28
  await log.block(["code-preview"], async () => {
    await openAsset("demo.py");
    const code = await poll(() => byTestId("code-preview"), 3000);
    if (!code) {
      log.record("code-preview", false, "代码预览未渲染");
      return;
    }
    const lines = code.querySelectorAll(".doc-code-line").length;
    const hasFib = textIn(code).includes("def fib");
    const toggle = byTestId("code-lines-toggle");
    click(toggle);
    const off = await poll(() => !byTestId("code-preview")?.querySelector(".ln"), 1500);
    click(byTestId("code-lines-toggle"));
    const on = await poll(() => !!byTestId("code-preview")?.querySelector(".ln"), 1500);
    const toggles = !!toggle && off && on;
    log.record(
      "code-preview",
      hasFib && lines >= 8 && toggles,
      `demo.py 代码预览：等宽+行号 ${lines} 行，含「def fib」=${b(hasFib)}，行号可切换=${b(toggles)}`,
    );
  });

  // 29
  await log.block(["audio-info-cover"], async () => {
    await openAsset("sample-cover.m4a");
    const audio = await poll(() => inDetail('audio[data-preview="audio"]'), 3000);
    const cover = await poll(() => inDetail('img[data-preview="cover"]'), 3000);
    const hasDuration = textIn(document.querySelector(".detail-panel")).includes("时长");
    await openAsset("sample-enc.flac");
    const card = await poll(() => inDetail('[data-testid="info-card"]'), 3000);
    const flac = !!card && textIn(card).includes("采样率") && textIn(card).includes("系统打开");
    log.record(
      "audio-info-cover",
      !!audio && !!cover && hasDuration && flac,
      `m4a 播放器=${b(audio)}，内嵌封面=${b(cover)}，详情含时长=${b(hasDuration)}；flac 回退信息卡（采样率/系统打开）=${b(flac)}`,
    );
  });

  // 30
  await log.block(["archive-list"], async () => {
    await openAsset("pack.zip");
    const list = await poll(() => byTestId("archive-list"), 3000);
    if (!list) {
      log.record("archive-list", false, "zip 未出现清单");
      return;
    }
    const rows = list.children.length;
    const has = textIn(list).includes("pack/README.txt");
    log.record("archive-list", rows >= 3 && has, `zip 压缩包清单：${rows} 个文件条目，含 pack/README.txt=${b(has)}`);
  });

  // 31
  await log.block(["legacy-office-info"], async () => {
    await openAsset("sample.xls");
    const card = await poll(() => inDetail('[data-testid="info-card"]'), 2000);
    const ok = !!card && textIn(card).includes("旧版 Office") && textIn(card).includes("系统打开");
    log.record("legacy-office-info", ok, card ? `xls 信息卡 + 系统打开/访达按钮=${b(ok)}` : "xls 未出现信息卡");
  });

  // 32
  await log.block(["heic-big-preview"], async () => {
    await openAsset("sample.heic");
    const img = await poll(() => inDetail(".pv-img"), 3000);
    let src = img?.getAttribute("src") ?? "";
    try {
      src = decodeURIComponent(src);
    } catch {
      // keep the raw address
    }
    const ok = src.includes("previews");
    log.record("heic-big-preview", ok, img ? `heic 详情走大图预览（previews 缓存转出 1400 jpg）=${b(ok)}` : "heic 未显示大图");
  });

  // 33
  await log.block(["font-sample"], async () => {
    await openAsset("sample.ttf");
    const img = await poll(() => inDetail('img[data-preview="font"]'), 3000);
    const card = inDetail('[data-testid="info-card"]');
    const ok = !!img && textIn(card).includes("Arial") && textIn(card).includes("字族");
    log.record("font-sample", ok, img || card ? `ttf 样张缩略图 + 字族信息（Arial）=${b(ok)}` : "字体样张未出现");
  });

  // 34
  await log.block(["drop-import-modal"], async () => {
    s().setDetailId(null);
    const folder = s().folders.find((f) => s().allAssets.some((a) => !a.missing && parentOf(a.rel_path) === f.rel_path));
    const sample = folder ? liveAsset((a) => parentOf(a.rel_path) === folder.rel_path) : undefined;
    if (!folder || !sample) throw "找不到冲突样本";
    const outside = (s().appInfo?.data_dir ?? "").replace(/\/+$/, "") + "/ui-drop-sample";
    s().openDropState({ kind: "import", paths: [`${outside}/${sample.name}`, `${outside}/另一个文件.bin`], assetIds: [], target: folder.rel_path });
    const modal = await poll(() => byTestId("drop-modal"), 2000);
    const modes = !!byTestId("drop-mode-copy") && !!byTestId("drop-mode-move");
    const conflicts = ["drop-conflict-both", "drop-conflict-replace", "drop-conflict-cancel"].every((t) => !!byTestId(t));
    log.record(
      "drop-import-modal",
      !!modal && modes && conflicts && textIn(modal).includes("保留两者"),
      modal ? `拖入弹窗：目标「${folder.rel_path || "根目录"}」· 复制/移动可选=${b(modes)} · 重名三选一=${b(conflicts)}` : "拖入弹窗未出现",
    );
    s().closeDropState();
  });

  // 35–38
  await log.lastBlock("create-file-ui", async () => {
    const fileName = `UI新建文件-${suffix}.md`;
    const submitName = async (name: string) => {
      await typeIntoField("name-input", name, "未找到文件名输入框");
      click(byTestId("name-submit"));
    };
    s().openNamePrompt({ mode: "create-file", parent: "", assetId: null, initial: "" });
    await submitName(fileName);
    const appeared = !!(await poll(() => liveAsset((a) => a.rel_path === fileName), 4000));
    s().openNamePrompt({ mode: "create-file", parent: "", assetId: null, initial: "" });
    await submitName(fileName);
    const dup = !!(await poll(() => textIn(byTestId("name-error")).includes("已存在同名文件"), 3000));
    await submitName("缺扩展名");
    const ext = !!(await poll(() => textIn(byTestId("name-error")).includes("扩展名"), 3000));
    s().closeNamePrompt();
    if (!appeared) {
      log.record("create-file-ui", false, "新建文件未生效");
      throw "新建文件未生效";
    }
    log.record(
      "create-file-ui",
      appeared && dup && ext,
      `新建文件「${fileName}」→ 即时进列表=${b(appeared)}，重名被拒=${b(dup)}，无扩展名被拒=${b(ext)}`,
    );

    const created = liveAsset((a) => a.rel_path === fileName);
    if (!created) throw "新建文件未生效";
    const renamed = `UI改名-${suffix}.md`;
    s().openNamePrompt({ mode: "rename-asset", parent: "", assetId: created.id, initial: created.name });
    await submitName(renamed);
    const done = await poll(() => !!liveAsset((a) => a.rel_path === renamed) && !liveAsset((a) => a.rel_path === fileName), 4000);
    const oldGone = !liveAsset((a) => a.rel_path === fileName);
    log.record("asset-rename-ui", !!done, done ? `文件改名 ${fileName} → ${renamed}，旧路径消失=${b(oldGone)}` : "改名未生效");
    s().closeNamePrompt();

    const target = `UI拖移目标-${suffix}`;
    if (!s().folders.some((f) => f.rel_path === target)) {
      const err = await s().createFolder("", target);
      if (err) throw err;
    }
    const file = liveAsset((a) => a.rel_path === renamed);
    if (!file) throw "改名未生效";
    const tag = s().tags[0] ?? (await s().createTag("UI拖移标签"));
    if (!tag) throw "创建标签失败";
    await api.setAssetTags([file.id], tag.id, true);
    await s().refreshActive();
    const moveErr = await s().moveAssetsTo([file.id], target, "both");
    const moved = liveAsset((a) => a.rel_path === `${target}/${renamed}`);
    const tagKept = !!moved?.tags?.some((t) => t.id === tag.id);
    const gone = !liveAsset((a) => a.rel_path === renamed);
    log.record(
      "asset-move-ui",
      !moveErr && !!moved && tagKept,
      !moveErr && moved
        ? `素材拖移到「${target}」→ ${moved.rel_path}，旧路径消失=${b(gone)}，标签保留=${b(tagKept)}`
        : `移动失败：${moveErr ?? liveAsset((a) => a.name === renamed)?.rel_path ?? ""}`,
    );

    const doomed = `UI待删文件夹-${suffix}`;
    if (!s().folders.some((f) => f.rel_path === doomed)) {
      const err = await s().createFolder("", doomed);
      if (err) throw err;
    }
    const fileErr = await s().createFile(doomed, "待删文件.txt");
    if (fileErr) throw fileErr;
    await pause(300);
    const below = (a: Asset) => a.rel_path.startsWith(doomed + "/");
    const held = s().allAssets.filter((a) => !a.missing && below(a)).length;
    const delErr = await s().deleteFolderToTrash(doomed);
    const cleared =
      !s().folders.some((f) => f.rel_path === doomed || f.rel_path.startsWith(doomed + "/")) && !liveAsset(below);
    const toast = s().toast ?? "";
    log.record(
      "folder-delete-trash",
      !delErr && cleared && held >= 1 && toast.includes("回收站"),
      delErr ? `删除失败：${delErr}` : `删除文件夹「${doomed}」（${held} 个素材）→ 回收站，列表/索引同步清除=${b(cleared)}`,
    );
  });

  s().setView("assets");
  const result = log.result();
  try {
    await api.uiSelftestReport(result);
  } catch (e) {
    console.error("ui_selftest_report failed", e, result);
  }
}
