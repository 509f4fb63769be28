// The sidebar of the library screen: all assets, favourites, kinds, colour
// families, the folder tree, smart folders and tags, each choosing the filter.
// It calls store actions only and opens the dialogs that do the work.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { appStore } from "../../core/appStore";
import { filterEquals } from "../../core/filtering";
import { listCounts } from "../../core/listCounts";
import type { Filter } from "../../core/types";
import { kindLabel, safeHex } from "../../core/vocab";
import { IconLock, IconPlus, IconStar, KindIcon } from "../../app/icons";
import { sidebarCountsOf } from "./counts";
import { FolderTree } from "./FolderTree";
import { creationSuffix, creationTarget, folderTreeOf } from "./folderTree";
import { SideGroup, SideItem } from "./SideGroup";
import { SmartFolderRow } from "./SmartFolderRow";
import "../../styles/sidebar.css";

type GroupKey = "types" | "colors" | "folders" | "smart" | "tags";

function NewTagField() {
  const [text, setText] = useState("");
  const submit = async () => {
    const name = text.trim();
    if (!name) return;
    await appStore.getState().createTag(name);
    setText("");
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void submit();
    }
  };
  return (
    <div className="side-newtag">
      <input
        className="side-newtag-input"
        placeholder="新标签名…"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="side-newtag-btn" title="添加标签" onClick={() => void submit()}>
        +
      </button>
    </div>
  );
}

export function SidebarContent() {
  // The counts kept with the list, not the list: a rendered component keeps
  // what it selected, and an earlier list of 300,000 assets would stay with it.
  const kept = appStore((s) => listCounts(s.allAssets));
  const folders = appStore((s) => s.folders);
  const tags = appStore((s) => s.tags);
  const smartFolders = appStore((s) => s.smartFolders);
  const filter = appStore((s) => s.filter);
  const dropOverRel = appStore((s) => s.dropOverRel);

  const [open, setOpen] = useState<Record<GroupKey, boolean>>({
    types: true, colors: true, folders: true, smart: true, tags: true,
  });
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());

  // A favourite or a tag leaves the folder counts, and so the tree, as they were.
  const counts = useMemo(() => sidebarCountsOf(kept), [kept]);
  const tree = useMemo(() => folderTreeOf(kept.byFolder, folders), [kept.byFolder, folders]);

  const toggleGroup = (k: GroupKey) => setOpen((o) => ({ ...o, [k]: !o[k] }));
  const toggleCollapsed = useCallback(
    (path: string) =>
      setCollapsed((prev) => {
        const next = new Set(prev);
        if (next.has(path)) next.delete(path);
        else next.add(path);
        return next;
      }),
    [],
  );
  const navRef = useRef<HTMLElement>(null);

  const choose = (f: Filter) => void appStore.getState().setFilter(f);
  const is = (f: Filter) => filterEquals(filter, f);

  const target = creationTarget(filter);
  const suffix = creationSuffix(filter);
  const newFolder = () => appStore.getState().openFolderOps({ mode: "create", target });
  const newFile = () =>
    appStore.getState().openNamePrompt({ mode: "create-file", parent: target, assetId: null, initial: "" });

  return (
    <nav className="sidebar" ref={navRef}>
      <button
        type="button"
        className={"side-hero" + (filter.type === "all" ? " active" : "")}
        title="显示素材库全部素材"
        onClick={() => choose({ type: "all" })}
      >
        <span className="side-hero-label">全部素材</span>
        <span className="side-hero-count">
          <b>{counts.all}</b>
          <span>件</span>
        </span>
        <span className="side-hero-note">
          <IconLock size={12} />
          本地文件夹 · 本地索引
        </span>
      </button>

      <SideItem
        icon={<IconStar size={15} />}
        name="收藏"
        count={counts.favorite}
        active={is({ type: "favorite" })}
        onClick={() => choose({ type: "favorite" })}
      />

      <SideGroup title="类型" open={open.types} onToggle={() => toggleGroup("types")}>
        {counts.kinds.map(({ kind, count }) => (
          <SideItem
            key={kind}
            icon={<KindIcon kind={kind} size={15} />}
            name={kindLabel(kind)}
            count={count}
            active={is({ type: "kind", kind })}
            onClick={() => choose({ type: "kind", kind })}
          />
        ))}
      </SideGroup>

      <SideGroup title="颜色" open={open.colors} onToggle={() => toggleGroup("colors")}>
        {counts.colors.length === 0 ? (
          <div className="side-empty">还没有提取到主色（图片素材扫描后自动归类色系）</div>
        ) : (
          counts.colors.map(({ family, count }) => (
            <SideItem
              key={family.key}
              className="color-item"
              icon={<span className="dot" style={{ background: family.hex }} />}
              name={family.label}
              count={count}
              title={`按色系筛选：${family.label}`}
              active={is({ type: "color", family: family.key })}
              onClick={() => choose({ type: "color", family: family.key })}
            />
          ))
        )}
      </SideGroup>

      <SideGroup
        title="文件夹"
        open={open.folders}
        onToggle={() => toggleGroup("folders")}
        action={
          <button
            type="button"
            className="link-btn"
            data-testid="folder-new"
            title={filter.type === "folder" ? "在当前选中文件夹下新建" : "在素材库根目录新建文件夹"}
            onClick={newFolder}
          >
            新建
          </button>
        }
      >
        {tree.length === 0 ? (
          <div className="side-empty">这个素材库没有子文件夹，可用「新建」创建</div>
        ) : (
          <FolderTree
            tree={tree}
            filter={filter}
            dropOverRel={dropOverRel}
            collapsed={collapsed}
            onToggleCollapsed={toggleCollapsed}
            scrollRef={navRef}
          />
        )}
        <div className="side-dashed-row">
          <button type="button" className="side-dashed" data-testid="folder-new-inline" onClick={newFolder}>
            <IconPlus size={13} />
            新建文件夹{suffix}
          </button>
          <button type="button" className="side-dashed" data-testid="file-new-inline" onClick={newFile}>
            <IconPlus size={13} />
            新建文件{suffix}
          </button>
        </div>
      </SideGroup>

      <SideGroup
        title="智能文件夹"
        open={open.smart}
        onToggle={() => toggleGroup("smart")}
        action={
          <button type="button" className="link-btn" title="新建智能文件夹" onClick={() => appStore.getState().openSfModal()}>
            新建
          </button>
        }
      >
        {smartFolders.length === 0 ? (
          <div className="side-empty">还没有智能文件夹，点「新建」把常用筛选存下来</div>
        ) : (
          smartFolders.map((sf) => (
            <SmartFolderRow key={sf.id} sf={sf} active={is({ type: "smart", smartId: sf.id })} />
          ))
        )}
      </SideGroup>

      <SideGroup
        title="标签"
        open={open.tags}
        onToggle={() => toggleGroup("tags")}
        action={
          <button
            type="button"
            className="link-btn"
            title="打开标签管理（重命名 / 删除需确认）"
            onClick={() => appStore.getState().openTagModal()}
          >
            管理
          </button>
        }
      >
        {tags.length === 0 ? (
          <div className="side-empty">还没有标签，在右侧详情面板给素材加标签</div>
        ) : (
          tags.map((t) => (
            <SideItem
              key={t.id}
              className="tag"
              icon={<span className="dot" style={{ background: safeHex(t.color, "var(--accent)") }} />}
              name={t.name}
              count={t.count}
              title={t.name}
              active={is({ type: "tag", tagName: t.name })}
              onClick={() => choose({ type: "tag", tagName: t.name })}
            />
          ))
        )}
        <NewTagField />
      </SideGroup>

      <div className="side-foot">
        <IconLock size={12} />
        本地文件夹为准 · 本地索引
      </div>
    </nav>
  );
}

