// A card of facts for assets that cannot be shown inline, with buttons to
// open the file in its default application or reveal it.
import type { ReactNode } from "react";
import { api } from "../../core/api";
import { appStore } from "../../core/appStore";
import type { Asset } from "../../core/types";
import { formatBytes, formatDateTime, formatDurationMs, kindLabel } from "../../core/vocab";
import { errorText } from "../../shell";
import { extLabel } from "./previewKinds";
import type { AssetInfo } from "./usePreview";

export const ARCHIVE_ROW_LIMIT = 120;

export function openAssetFile(id: string) {
  api.openAsset(id).catch((e) => appStore.getState().showToast(errorText(e)));
}
export function revealAssetFile(id: string) {
  api.revealAsset(id).catch((e) => appStore.getState().showToast(errorText(e)));
}

const known = (v: unknown): v is number | string => v !== null && v !== undefined && v !== "";

/** The fact rows of the card, in order, each only when its value exists. */
export function infoRows(asset: Asset, info: AssetInfo | null): [string, string][] {
  const EXT = extLabel(asset.ext);
  const rows: [string, string][] = [];
  rows.push(["类型", `${kindLabel(asset.kind)} · ${EXT || "—"}`]);
  if (known(asset.size)) rows.push(["大小", formatBytes(asset.size)]);
  const w = known(info?.width) && known(info?.height) ? info!.width : asset.width;
  const h = known(info?.width) && known(info?.height) ? info!.height : asset.height;
  if (known(w) && known(h)) rows.push(["尺寸", `${w} × ${h}`]);
  const dur = formatDurationMs(known(info?.duration_ms) ? Number(info!.duration_ms) : asset.duration_ms);
  if (dur) rows.push(["时长", dur]);
  if (known(info?.codec)) rows.push(["编码", String(info!.codec).toUpperCase() + (EXT ? ` · ${EXT}` : "")]);
  if (known(info?.bitrate)) rows.push(["码率", `${info!.bitrate} kbps`]);
  if (known(info?.sample_rate))
    rows.push(["采样率", `${info!.sample_rate} Hz` + (known(info?.channels) ? ` · ${info!.channels} 声道` : "")]);
  if (known(info?.font?.family))
    rows.push(["字族", String(info!.font!.family) + (known(info?.font?.style) ? ` · ${info!.font!.style}` : "")]);
  const arc = info?.archive;
  if (arc && known(arc.total)) rows.push(["条目", `${arc.total} 项` + (arc.truncated ? `（列前 ${arc.limit}）` : "")]);
  if (known(asset.mtime)) rows.push(["修改", formatDateTime(asset.mtime)]);
  return rows;
}

export interface InfoCardProps {
  asset: Asset;
  info: AssetInfo | null;
  title?: string;
  reason?: string;
  cover?: string | null;
  children?: ReactNode;
}

export function InfoCard({ asset, info, title, reason, cover, children }: InfoCardProps) {
  const EXT = extLabel(asset.ext);
  const arc = info?.archive;
  const files = (arc?.entries ?? []).filter((e) => !e.is_dir).slice(0, ARCHIVE_ROW_LIMIT);
  return (
    <div className="pv-box info-card" data-testid="info-card">
      <div className="ic-head">
        <span className="ic-badge">{EXT ? EXT.slice(0, 5) : "FILE"}</span>
        <div className="ic-titles">
          <div className="ic-title">{title ?? `${kindLabel(asset.kind)} · 信息卡`}</div>
          {reason ? <div className="ic-reason">{reason}</div> : null}
        </div>
      </div>
      {cover ? <img className="ic-cover" src={cover} alt={asset.name} /> : null}
      {children}
      <dl className="ic-grid">
        {infoRows(asset, info).map(([k, v]) => (
          <div key={k} className="ic-row">
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
      {arc && (arc.entries?.length ?? 0) > 0 ? (
        <div className="ic-archive">
          <div className="ic-arc-list" data-testid="archive-list">
            {files.map((e, i) => (
              <div key={i} className="ic-arc-row">
                <span className="ic-arc-name" title={e.name}>
                  {e.name}
                </span>
                <span className="ic-arc-size">{formatBytes(e.size)}</span>
              </div>
            ))}
          </div>
          {arc.truncated ? <div className="ic-arc-more">仅列前 {arc.limit} 条</div> : null}
        </div>
      ) : null}
      <div className="ic-actions">
        <button type="button" className="btn primary sm" data-testid="ic-open" onClick={() => openAssetFile(asset.id)}>
          系统打开
        </button>
        <button type="button" className="btn sm" data-testid="ic-reveal" onClick={() => revealAssetFile(asset.id)}>
          访达
        </button>
      </div>
    </div>
  );
}
