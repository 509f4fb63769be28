// The 60 px bar across the window: brand, view tabs, library switch, scan,
// duplicates, performance, update, theme and the read-only pill.
import { appStore, toastOnError } from "../core/appStore";
import { prefsStore } from "../core/prefsStore";
import { BrandMark } from "./BrandMark";
import { IconCopy, IconGraph, IconLayers, IconLock, IconMoon, IconRefresh, IconSliders, IconSun } from "./icons";
import { updateStore } from "./updateStore";

export function TopBar() {
  const view = appStore((s) => s.view);
  const libraries = appStore((s) => s.libraries);
  const activeLibId = appStore((s) => s.activeLibId);
  const scanning = appStore((s) => s.scanning);
  const appInfo = appStore((s) => s.appInfo);
  const theme = prefsStore((s) => s.theme);
  const hasUpdate = updateStore((s) => s.hasUpdate);
  const st = appStore.getState;

  const pillTip = [
    `本地索引：${appInfo?.db_path ?? ""}`,
    `应用数据目录：${appInfo?.data_dir ?? ""}`,
    "只读索引：不修改、移动、删除源文件",
  ].join("\n");

  return (
    <header className="topbar">
      <div className="brand">
        <BrandMark size={32} />
        <div className="brand-text">
          <div className="brand-name">Corvane</div>
          <div className="brand-sub">文件画布 · 素材库</div>
        </div>
      </div>
      <div className="view-tabs" role="tablist" aria-label="主视图">
        <button
          type="button"
          role="tab"
          aria-selected={view === "assets"}
          className={"view-tab" + (view === "assets" ? " active" : "")}
          onClick={() => st().setView("assets")}
        >
          <IconLayers size={15} />
          <span>素材库</span>
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={view === "canvas"}
          className={"view-tab" + (view === "canvas" ? " active" : "")}
          onClick={() => st().setView("canvas")}
        >
          <IconGraph size={15} />
          <span>文件画布</span>
        </button>
      </div>
      <div className="topbar-spacer" />
      {libraries.length > 0 ? (
        <div className="topbar-group">
          <select
            className="lib-select"
            title="切换素材库"
            aria-label="切换素材库"
            value={activeLibId ?? ""}
            onChange={(e) => toastOnError(st().selectLibrary(Number(e.target.value)))}
          >
            {libraries.map((l) => (
              <option key={l.id} value={l.id}>
                {`${l.name}（${l.asset_count}）`}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn"
            title="重新只读扫描当前素材库"
            disabled={scanning}
            onClick={() => toastOnError(st().scanActive())}
          >
            <IconRefresh size={15} className={scanning ? "spin" : undefined} />
            <span>{scanning ? "扫描中…" : "扫描"}</span>
          </button>
          <button
            type="button"
            className="btn"
            title="查找内容相同的重复文件（只读检测，删除前二次确认，不自动删除）"
            onClick={() => toastOnError(st().openDupModal())}
          >
            <IconCopy size={15} />
            <span>重复文件</span>
          </button>
        </div>
      ) : null}
      <div className="topbar-group">
        <button
          type="button"
          className="btn"
          title="性能与诊断：启动/扫描/搜索耗时、2050 条大库基准、崩溃日志一键导出"
          onClick={() => toastOnError(st().openPerfModal())}
        >
          <IconSliders size={15} />
          <span>性能</span>
        </button>
        <button
          type="button"
          className="icon-btn update-btn"
          data-testid="update-btn"
          aria-label="检查更新"
          title={hasUpdate ? "有新版本可用，点击查看" : "检查更新"}
          onClick={() => updateStore.getState().openModal()}
        >
          <IconRefresh size={16} />
          {hasUpdate ? <span className="update-dot" /> : null}
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="切换深浅主题"
          title={theme === "dark" ? "切换到浅色主题" : "切换到深色主题"}
          onClick={() => prefsStore.getState().toggleTheme()}
        >
          {theme === "dark" ? <IconSun size={16} /> : <IconMoon size={16} />}
        </button>
        <span className="ro-pill" title={pillTip}>
          <IconLock size={13} />
          <span>只读索引</span>
        </span>
      </div>
    </header>
  );
}
