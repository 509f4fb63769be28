// One smart folder in the sidebar: select, pause/enable, edit, delete.
import { appStore, toastOnError } from "../../core/appStore";
import type { SmartFolder } from "../../core/types";
import { IconPause, IconPencil, IconPlay, IconSparkle, IconTrash } from "../../app/icons";

export function confirmSmartFolderDelete(sf: SmartFolder): void {
  appStore.getState().askConfirm({
    title: "删除智能文件夹",
    body: `确认删除智能文件夹「${sf.name}」？`,
    detail: "只删除保存的规则，不会删除或改动任何素材文件。",
    confirmLabel: "确认删除",
    danger: true,
    onConfirm: () => appStore.getState().deleteSmartFolder(sf.id),
  });
}

export function SmartFolderRow({ sf, active }: { sf: SmartFolder; active: boolean }) {
  const { name, enabled } = sf;
  return (
    <div className={"side-item sf" + (active ? " active" : "") + (enabled ? "" : " paused")}>
      <button
        type="button"
        className="sf-main"
        title={enabled ? name : `${name}（规则已停用）`}
        onClick={() => void appStore.getState().setFilter({ type: "smart", smartId: sf.id })}
      >
        <span className="si-icon">
          <IconSparkle size={15} />
        </span>
        <span className="si-name">{name}</span>
        {enabled ? null : <span className="sf-badge">停用</span>}
      </button>
      <span className="sf-actions">
        <button
          type="button"
          className="ft-act"
          title={enabled ? "停用规则" : "启用规则"}
          aria-label={enabled ? `停用智能文件夹 ${name}` : `启用智能文件夹 ${name}`}
          onClick={() => toastOnError(appStore.getState().toggleSmartFolder(sf.id, !enabled))}
        >
          {enabled ? <IconPause size={12} /> : <IconPlay size={12} />}
        </button>
        <button
          type="button"
          className="ft-act"
          title="编辑规则"
          aria-label={`编辑智能文件夹 ${name}`}
          onClick={() => appStore.getState().openSfModal(sf.id)}
        >
          <IconPencil size={13} />
        </button>
        <button
          type="button"
          className="ft-act danger"
          title="删除智能文件夹"
          aria-label={`删除智能文件夹 ${name}`}
          onClick={() => confirmSmartFolderDelete(sf)}
        >
          <IconTrash size={13} />
        </button>
      </span>
    </div>
  );
}
