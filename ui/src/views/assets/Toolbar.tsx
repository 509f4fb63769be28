// The toolbar above the grid: title and count, search box with its
// combination popover, sort, view switch, thumbnail size and import; plus
// the search summary strip while a search is the filter.
import { useCallback, useEffect, useRef, useState } from "react";
import { appStore, toastOnError } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import type { Filter, SortDir, SortField, Tag } from "../../core/types";
import { COLOR_FAMILIES, KIND_ORDER, kindLabel, safeHex } from "../../core/vocab";
import { lastSegment } from "../../core/filtering";
import { IconCheck, IconClose, IconGrid, IconList, IconSearch, IconSliders } from "../../app/icons";
import { useAddLibraryFromPicker } from "./pickFolder";
import { useCloseOnPressOutside, usePopoverRoom } from "./popoverRoom";
import {
  ALWAYS_OFFERED_KINDS, SEARCH_DEBOUNCE_MS, applySearch, clearSearchFilter, currentSearchParts, toggled,
} from "./searchInput";

export const SORT_OPTIONS: { value: string; label: string }[] = [
  { value: "mtime:desc", label: "修改时间 · 新→旧" },
  { value: "mtime:asc", label: "修改时间 · 旧→新" },
  { value: "name:asc", label: "名称 · A→Z" },
  { value: "name:desc", label: "名称 · Z→A" },
  { value: "size:desc", label: "大小 · 大→小" },
  { value: "size:asc", label: "大小 · 小→大" },
  { value: "kind:asc", label: "类型" },
];

export function filterTitle(f: Filter, smartFolders: { id: string; name: string; enabled: boolean }[]): string {
  switch (f.type) {
    case "favorite":
      return "收藏";
    case "kind":
      return kindLabel(f.kind);
    case "folder":
      return lastSegment(f.path) || "文件夹";
    case "tag":
      return `标签：${f.tagName}`;
    case "color":
      return `颜色：${COLOR_FAMILIES.find((c) => c.key === f.family)?.label ?? f.family}`;
    case "smart": {
      const sf = smartFolders.find((s) => s.id === f.smartId);
      return sf ? `智能：${sf.name}` + (sf.enabled ? "" : "（已停用）") : "智能文件夹";
    }
    case "search":
      return "搜索";
    default:
      return "全部素材";
  }
}

export const tagDisplayName = (tags: Tag[], id: string) => tags.find((t) => t.id === id)?.name ?? id;

/** The search box state shared by the box, the popover and the summary strip. */
function useSearchBox() {
  const filter = appStore((s) => s.filter);
  const [text, setText] = useState(filter.type === "search" ? filter.query : "");
  const [popoverOpen, setPopoverOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const query = filter.type === "search" ? filter.query : "";

  // The box follows a filter changed from elsewhere.
  useEffect(() => {
    setText(query);
  }, [filter.type, query]);

  const cancelTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancelTimer, []);

  const type = (v: string) => {
    setText(v);
    setPopoverOpen(true);
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      const parts = currentSearchParts(appStore.getState().filter);
      toastOnError(applySearch(v, parts.kinds, parts.tagIds));
    }, SEARCH_DEBOUNCE_MS);
  };

  const toggleKind = (k: string) => {
    cancelTimer();
    const parts = currentSearchParts(appStore.getState().filter);
    toastOnError(applySearch(text, toggled(parts.kinds, k), parts.tagIds));
  };

  const toggleTag = (id: string) => {
    cancelTimer();
    const parts = currentSearchParts(appStore.getState().filter);
    toastOnError(applySearch(text, parts.kinds, toggled(parts.tagIds, id)));
  };

  const removeKeyword = () => {
    cancelTimer();
    setText("");
    const parts = currentSearchParts(appStore.getState().filter);
    toastOnError(applySearch("", parts.kinds, parts.tagIds));
  };

  const clear = () => {
    setText("");
    cancelTimer();
    setPopoverOpen(false);
    toastOnError(clearSearchFilter());
    inputRef.current?.focus();
  };

  const closePopover = useCallback(() => setPopoverOpen(false), []);

  return { filter, text, type, popoverOpen, setPopoverOpen, closePopover, toggleKind, toggleTag, removeKeyword, clear, inputRef };
}

type SearchBox = ReturnType<typeof useSearchBox>;

function SearchPopover({ box }: { box: SearchBox }) {
  const tags = appStore((s) => s.tags);
  const count = appStore((s) => s.assets.length);
  const searchMeta = appStore((s) => s.searchMeta);
  const { kinds, tagIds } = currentSearchParts(box.filter);
  const kindChips = KIND_ORDER.filter((k) => kinds.includes(k) || ALWAYS_OFFERED_KINDS.includes(k));
  return (
    <div className="search-popover" role="dialog" aria-label="组合筛选">
      <div className="sp-head">
        <b>组合筛选</b>
        <span className="sp-hint">关键词匹配文件名 / 路径 / 标签，多个关键词需同时命中</span>
      </div>
      <div className="sp-group">
        <div className="sp-title">
          类型 <span className="sp-note">多选取并集</span>
        </div>
        <div className="sp-chips">
          {kindChips.map((k) => {
            const on = kinds.includes(k);
            return (
              <button key={k} type="button" className={"chip" + (on ? " on" : "")} aria-pressed={on} onClick={() => box.toggleKind(k)}>
                {on ? <IconCheck size={12} /> : null}
                {kindLabel(k)}
              </button>
            );
          })}
        </div>
      </div>
      <div className="sp-group">
        <div className="sp-title">
          标签 <span className="sp-note">多选需同时包含</span>
        </div>
        {tags.length === 0 ? (
          <div className="sp-empty">还没有标签，可先在左侧栏或素材详情里新建并打标签。</div>
        ) : (
          <div className="sp-chips">
            {tags.map((t) => {
              const on = tagIds.includes(t.id);
              const c = t.color ? safeHex(t.color, "") : "";
              const style = on && c ? { background: c + "2e", borderColor: c } : undefined;
              return (
                <button
                  key={t.id}
                  type="button"
                  className={"chip" + (on ? " on" : "")}
                  aria-pressed={on}
                  style={style}
                  onClick={() => box.toggleTag(t.id)}
                >
                  <span className="dot" style={{ background: c || "var(--accent)" }} />
                  {t.name}
                  {on ? <IconCheck size={12} /> : null}
                </button>
              );
            })}
          </div>
        )}
      </div>
      <div className="sp-foot">
        <span>
          <b>{count}</b> 条结果
          <span className="sp-meta">{searchMeta ? `后端实测 ${searchMeta.elapsedMs} ms` : "等待查询…"}</span>
        </span>
        <button type="button" className="link-btn" onClick={box.clear}>清空条件</button>
      </div>
    </div>
  );
}

function SearchSummary({ box }: { box: SearchBox }) {
  const tags = appStore((s) => s.tags);
  const count = appStore((s) => s.assets.length);
  const searchMeta = appStore((s) => s.searchMeta);
  const f = box.filter;
  if (f.type !== "search") return null;
  const { kinds, tagIds } = currentSearchParts(f);
  const none = !f.query && kinds.length === 0 && tagIds.length === 0;
  return (
    <div className="search-summary">
      <div className="ss-left">
        <span className="ss-label">搜索条件</span>
        {f.query ? (
          <span className="ss-chip">
            <span className="ss-chip-kind">关键词</span>“{f.query}”
            <button type="button" className="ss-x" title="移除关键词" aria-label="移除关键词" onClick={box.removeKeyword}>
              <IconClose size={11} />
            </button>
          </span>
        ) : null}
        {kinds.map((k) => (
          <span key={"k" + k} className="ss-chip">
            <span className="ss-chip-kind">类型</span>
            {kindLabel(k)}
            <button type="button" className="ss-x" title="移除类型条件" aria-label={`移除类型 ${kindLabel(k)}`} onClick={() => box.toggleKind(k)}>
              <IconClose size={11} />
            </button>
          </span>
        ))}
        {tagIds.map((id) => {
          const t = tags.find((x) => x.id === id);
          const name = t?.name ?? id;
          return (
            <span key={"t" + id} className="ss-chip">
              <span className="ss-chip-kind">标签</span>
              <span className="dot" style={{ background: safeHex(t?.color, "") || "var(--accent)" }} />
              {name}
              <button type="button" className="ss-x" title="移除标签条件" aria-label={`移除标签 ${name}`} onClick={() => box.toggleTag(id)}>
                <IconClose size={11} />
              </button>
            </span>
          );
        })}
        {none ? <span className="ss-none">未设置条件</span> : null}
      </div>
      <div className="ss-right">
        <span>
          <b>{count}</b> 条结果
        </span>
        <span className="ss-meta">{searchMeta ? `后端实测 ${searchMeta.elapsedMs} ms` : "查询中…"}</span>
        <button type="button" className="link-btn" onClick={() => box.setPopoverOpen(true)}>调整条件</button>
        <button type="button" className="link-btn" onClick={box.clear}>清空</button>
      </div>
    </div>
  );
}

export function Toolbar() {
  const filter = appStore((s) => s.filter);
  const smartFolders = appStore((s) => s.smartFolders);
  const count = appStore((s) => s.assets.length);
  const sort = appStore((s) => s.sort);
  const viewMode = appStore((s) => s.viewMode);
  const thumbSize = prefsStore((s) => s.thumbSize);
  const [importing, runImport] = useAddLibraryFromPicker();
  const box = useSearchBox();
  const wrapRef = useRef<HTMLDivElement>(null);
  const title = filterTitle(filter, smartFolders);
  const { kinds, tagIds } = currentSearchParts(filter);
  const chosen = kinds.length + tagIds.length;

  const roomRef = useRef<HTMLDivElement>(null);
  const room = usePopoverRoom(box.popoverOpen, wrapRef, roomRef);
  useCloseOnPressOutside(box.popoverOpen, wrapRef, box.closePopover);

  return (
    <div className="toolbar">
      <div className="tb-left">
        <h1 className="tb-title" title={title}>{title}</h1>
        <span className="tb-count">
          <b>{count}</b>个素材
        </span>
      </div>
      <div className="tb-right">
        <div className="search-wrap" ref={wrapRef}>
          <div className="search-box">
            <IconSearch size={15} />
            <input
              ref={box.inputRef}
              className="search-input"
              type="text"
              placeholder="搜索文件名 / 标签…"
              aria-label="搜索素材"
              value={box.text}
              onFocus={() => box.setPopoverOpen(true)}
              onChange={(e) => box.type(e.target.value)}
            />
            {box.text ? (
              <button type="button" className="icon-btn sm" title="清除搜索" aria-label="清除搜索" onClick={box.clear}>
                <IconClose size={13} />
              </button>
            ) : (
              <kbd className="kbd-hint">⌘F</kbd>
            )}
            <button
              type="button"
              className={"icon-btn sm combo-btn" + (chosen ? " on" : "")}
              title="类型 / 标签组合筛选"
              aria-label="类型和标签组合筛选"
              aria-expanded={box.popoverOpen}
              onClick={() => box.setPopoverOpen(!box.popoverOpen)}
            >
              <IconSliders size={14} />
              {chosen ? <span className="combo-count">{chosen}</span> : null}
            </button>
          </div>
          {box.popoverOpen ? <SearchPopover box={box} /> : null}
        </div>
        <select
          className="sort-select"
          title="排序方式"
          aria-label="排序方式"
          value={`${sort.field}:${sort.dir}`}
          onChange={(e) => {
            const [field, dir] = e.target.value.split(":");
            toastOnError(appStore.getState().setSort({ field: field as SortField, dir: dir as SortDir }));
          }}
        >
          {SORT_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <div className="seg" role="group" aria-label="视图模式">
          <button
            type="button"
            className={"seg-btn" + (viewMode === "grid" ? " active" : "")}
            title="网格视图"
            aria-label="网格视图"
            aria-pressed={viewMode === "grid"}
            onClick={() => appStore.getState().setViewMode("grid")}
          >
            <IconGrid size={15} />
          </button>
          <button
            type="button"
            className={"seg-btn" + (viewMode === "list" ? " active" : "")}
            title="列表视图"
            aria-label="列表视图"
            aria-pressed={viewMode === "list"}
            onClick={() => appStore.getState().setViewMode("list")}
          >
            <IconList size={15} />
          </button>
        </div>
        <input
          className={"thumb-slider" + (viewMode === "list" ? " dim" : "")}
          type="range"
          min={128}
          max={320}
          step={4}
          value={thumbSize}
          title="缩略图大小"
          aria-label="缩略图大小"
          onChange={(e) => prefsStore.getState().setThumbSize(Number(e.target.value))}
        />
        <button
          type="button"
          className="btn primary"
          title="导入素材文件夹（只读索引）"
          disabled={importing}
          onClick={() => void runImport()}
        >
          {importing ? "导入中…" : "导入"}
        </button>
      </div>
      {filter.type === "search" ? <SearchSummary box={box} /> : null}
      {box.popoverOpen ? <div ref={roomRef} className="sp-room" aria-hidden="true" style={{ height: room }} /> : null}
    </div>
  );
}
