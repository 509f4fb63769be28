// The detail panel of the asset named by detailId: preview, tags, rating,
// palette, note, facts and actions. Docked beside the grid, or floating over
// the canvas. Rating, note and the pending-delete mark stay in this page's
// preferences and never reach the backend.
import { appStore, toastOnError } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import { recordById } from "../../core/sharing";
import type { Asset } from "../../core/types";
import { useThumbnail } from "../../core/thumbnails";
import { formatBytes, formatDateTime, formatDurationMs, kindLabel } from "../../core/vocab";
import { IconClose, IconExternal, IconFolderArrow, IconInfo, IconLock, IconPencil, IconStar, IconTrash, KindIcon } from "../../app/icons";
import { AssetPreview } from "./AssetPreview";
import { DetailEmpty } from "./DetailEmpty";
import { NoteSection, PaletteSection, RatingSection, TagsSection } from "./DetailSections";
import { openAssetFile, revealAssetFile } from "./InfoCard";
import { PALETTE_KINDS, extLabel } from "./previewKinds";
import "../../styles/detail.css";

function toggleMark(asset: Asset) {
  const prefs = prefsStore.getState();
  const s = appStore.getState();
  if (prefs.marked[asset.id]) {
    prefs.setMarked([asset.id], false);
    s.showToast("已取消待删除标记");
  } else {
    prefs.setMarked([asset.id], true);
    s.showToast(`已标记「${asset.name}」待删除（仅本地标记，不会删除源文件）`);
  }
}

function Facts({ asset }: { asset: Asset }) {
  const dur = asset.duration_ms != null ? formatDurationMs(asset.duration_ms) : "";
  return (
    <dl className="dp-meta">
      <div>
        <dt>类型</dt>
        <dd>{`${kindLabel(asset.kind)} · ${extLabel(asset.ext) || "—"}`}</dd>
      </div>
      <div>
        <dt>大小</dt>
        <dd>{formatBytes(asset.size)}</dd>
      </div>
      {asset.width != null && asset.height != null ? (
        <div>
          <dt>尺寸</dt>
          <dd>{`${asset.width} × ${asset.height}`}</dd>
        </div>
      ) : null}
      {asset.duration_ms != null ? (
        <div>
          <dt>时长</dt>
          <dd>{dur}</dd>
        </div>
      ) : null}
      <div>
        <dt>修改时间</dt>
        <dd>{formatDateTime(asset.mtime)}</dd>
      </div>
      <div className="full">
        <dt>相对路径</dt>
        <dd className="dp-path">{asset.rel_path}</dd>
      </div>
    </dl>
  );
}

function Shown({ asset, floating }: { asset: Asset; floating: boolean }) {
  const marked = prefsStore((s) => !!s.marked[asset.id]);
  const thumbUrl = useThumbnail(asset.id);
  const favorite = () => toastOnError(appStore.getState().toggleFavorite([asset.id]));

  return (
    <aside className={"detail-panel" + (floating ? " floating" : "")}>
      <div className="dp-head">
        <KindIcon kind={asset.kind} size={17} />
        <span className="dp-name" title={asset.rel_path}>
          {asset.name}
        </span>
        <button
          type="button"
          className={"icon-btn sm dp-fav" + (asset.favorite ? " on" : "")}
          title={asset.favorite ? "取消收藏" : "收藏"}
          onClick={favorite}
        >
          <IconStar size={16} filled={asset.favorite} />
        </button>
        <button type="button" className="icon-btn sm" title="关闭（Esc）" onClick={() => appStore.getState().setDetailId(null)}>
          <IconClose size={15} />
        </button>
      </div>
      <div className="dp-scroll">
        <AssetPreview asset={asset} />
        <TagsSection asset={asset} />
        <RatingSection asset={asset} />
        {PALETTE_KINDS.has(asset.kind) ? <PaletteSection asset={asset} thumbUrl={thumbUrl} /> : null}
        <NoteSection asset={asset} />
        <Facts asset={asset} />
        <div className="dp-actions">
          <button type="button" className={"btn sm" + (asset.favorite ? " fav-on" : "")} onClick={favorite}>
            <IconStar size={14} filled={asset.favorite} />
            {asset.favorite ? "已收藏" : "收藏"}
          </button>
          <button
            type="button"
            className="btn sm ghost"
            data-testid="detail-rename"
            title="文件改名（磁盘真实改名）"
            onClick={() =>
              appStore.getState().openNamePrompt({ mode: "rename-asset", parent: "", assetId: asset.id, initial: asset.name })
            }
          >
            <IconPencil size={14} />
            改名
          </button>
          <button type="button" className="btn sm ghost" title="用系统默认应用打开（只读）" onClick={() => openAssetFile(asset.id)}>
            <IconExternal size={14} />
            打开
          </button>
          <button type="button" className="btn sm ghost" title="在访达中显示" onClick={() => revealAssetFile(asset.id)}>
            <IconFolderArrow size={14} />
            访达
          </button>
          <button
            type="button"
            className={"btn sm" + (marked ? " marked-on" : "")}
            title="只在本机做待删除标记，不会真的删除源文件"
            onClick={() => toggleMark(asset)}
          >
            <IconTrash size={14} />
            {marked ? "已标待删" : "标记待删"}
          </button>
        </div>
        <div className="dp-note-line">
          <IconLock size={12} />
          只读索引：不会修改、移动或删除原素材文件
        </div>
        <div className="dp-note-line faded">
          <IconInfo size={12} />
          评分 / 注释 / 待删标记仅保存在本机界面存储
        </div>
      </div>
    </aside>
  );
}

export function DetailPanel({ floating = false }: { floating?: boolean }) {
  const detailId = appStore((s) => s.detailId);
  // Found once per list, not by a search of the whole list at every change of the store.
  const asset = appStore((s) => (s.detailId ? recordById(s.allAssets, s.detailId) : undefined));
  if (!detailId || !asset) return floating ? null : <DetailEmpty />;
  return <Shown asset={asset} floating={floating} />;
}
