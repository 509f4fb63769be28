// The large preview of one asset, chosen by kind. Shown in the detail panel
// and as the stage of the lightbox.
import { useState, type ReactNode } from "react";
import type { Asset } from "../../core/types";
import { useThumbnail } from "../../core/thumbnails";
import { IconImage, IconMusic, IconPdf, IconVideo, KindIcon } from "../../app/icons";
import { CodeLines } from "./CodeLines";
import { InfoCard } from "./InfoCard";
import { NO_PLAY_VIDEO_EXTS, PLAYABLE_AUDIO_EXTS, WEB_IMAGE_EXTS, extLabel } from "./previewKinds";
import { DOC_MAX_CHARS, usePreview } from "./usePreview";
import "../../styles/detail.css";

const TRUNCATED_HINT = `仅预览前 ${DOC_MAX_CHARS} 字`;

function Placeholder({ icon, text, className }: { icon: ReactNode; text: string; className?: string }) {
  return (
    <div className={"pv-box pv-placeholder" + (className ? " " + className : "")}>
      {icon}
      <span>{text}</span>
    </div>
  );
}

function Picture({ src, alt, kind }: { src: string; alt: string; kind: string }) {
  return (
    <div className="pv-box pv-image">
      <img className="pv-img" src={src} alt={alt} data-preview={kind} />
    </div>
  );
}

/** Everything local to a preview starts afresh for another asset, kind or extension. */
export function AssetPreview({ asset }: { asset: Asset }) {
  return <KindPreview key={`${asset.id}|${asset.kind}|${asset.ext}`} asset={asset} />;
}

function KindPreview({ asset }: { asset: Asset }) {
  const p = usePreview(asset);
  const thumb = useThumbnail(asset.id);
  const [lineNumbers, setLineNumbers] = useState(true);
  const ext = (asset.ext ?? "").toLowerCase();
  const EXT = extLabel(asset.ext);

  const docView = () => {
    if (p.error === "LEGACY_OFFICE" && !p.loading)
      return <InfoCard asset={asset} info={p.info} title="旧版 Office / 其他文档格式" reason="应用内不解析该格式版式，可用系统应用打开" />;
    const icon = <KindIcon kind={asset.kind} size={34} />;
    if (p.loading) return <Placeholder icon={icon} text="解析文档中…" />;
    return <Placeholder icon={icon} text={p.error || "该文档暂不支持文本预览"} />;
  };

  switch (asset.kind) {
    case "image": {
      const src = (WEB_IMAGE_EXTS.has(ext) && p.fileUrl) || p.previewUrl || thumb;
      if (src) return <Picture src={src} alt={asset.name} kind="image" />;
      return <Placeholder icon={<IconImage size={34} />} text={p.loading ? "生成缩略图中…" : "暂不支持预览该图片格式"} />;
    }
    case "video": {
      const playable = !NO_PLAY_VIDEO_EXTS.has(ext);
      if (playable && p.fileUrl && !p.mediaError) {
        return (
          <div className="pv-box pv-video">
            <video
              className="pv-media"
              data-preview="video"
              controls
              preload="metadata"
              src={p.fileUrl}
              poster={thumb ?? undefined}
              onError={p.setMediaError}
            />
          </div>
        );
      }
      if (playable && !p.fileUrl && !p.error && p.loading)
        return <Placeholder icon={<IconVideo size={34} />} text="读取视频中…" />;
      return (
        <InfoCard
          asset={asset}
          info={p.info}
          title="应用内不能播放该视频"
          reason={playable ? "该视频编码无法在应用内解码，可用系统应用打开" : `${EXT} 容器 / 编码不支持应用内播放，可用系统应用打开`}
        />
      );
    }
    case "audio": {
      const playable = PLAYABLE_AUDIO_EXTS.has(ext);
      if (playable && !p.mediaError && p.fileUrl) {
        return (
          <div className="pv-box pv-audio">
            {p.coverUrl ? (
              <img className="pv-cover" src={p.coverUrl} alt={asset.name} data-preview="cover" />
            ) : (
              <span className="pv-note-icon">
                <IconMusic size={64} />
              </span>
            )}
            <audio className="pv-audio-el" data-preview="audio" controls src={p.fileUrl} onError={p.setMediaError} />
          </div>
        );
      }
      if (playable && !p.mediaError && p.loading && !p.info)
        return <Placeholder icon={<IconMusic size={34} />} text="读取音频中…" />;
      return (
        <InfoCard
          asset={asset}
          info={p.info}
          cover={p.coverUrl}
          title="应用内不能播放该音频"
          reason={p.mediaError ? "该音频编码无法在应用内解码，可用系统应用打开" : `${EXT} 格式不支持应用内播放，可用系统应用打开`}
        />
      );
    }
    case "pdf": {
      const src = p.previewUrl || thumb;
      if (src) return <Picture src={src} alt={asset.name} kind="pdf" />;
      return <Placeholder icon={<IconPdf size={34} />} text={p.loading ? "渲染 PDF 首页中…" : "无法渲染该 PDF"} />;
    }
    case "code":
      if (!p.doc) return docView();
      return (
        <div className="pv-box pv-code" data-testid="code-preview">
          <button
            type="button"
            className="pv-code-toggle"
            data-testid="code-lines-toggle"
            title="切换行号"
            onClick={() => setLineNumbers((v) => !v)}
          >
            {lineNumbers ? "隐藏行号" : "显示行号"}
          </button>
          <CodeLines text={p.doc.text} lineNumbers={lineNumbers} />
          {p.doc.truncated ? <div className="pv-trunc">{TRUNCATED_HINT}</div> : null}
        </div>
      );
    case "doc":
      if (!p.doc) return docView();
      return (
        <div className="pv-box pv-doc">
          <pre className="pv-doc-text">{p.doc.text === "" ? "（文档内容为空）" : p.doc.text}</pre>
          {p.doc.truncated ? <div className="pv-trunc">{TRUNCATED_HINT}</div> : null}
        </div>
      );
    case "psd":
    case "raw": {
      const src = p.previewUrl || thumb;
      if (src) return <Picture src={src} alt={asset.name} kind="image" />;
      if (p.loading) return <Placeholder icon={<KindIcon kind={asset.kind} size={34} />} text="生成预览图中…" />;
      return (
        <InfoCard
          asset={asset}
          info={p.info}
          title={asset.kind === "psd" ? "设计稿无法生成预览图" : "RAW 无法生成缩略图"}
          reason="可用系统应用打开"
        />
      );
    }
    case "archive": {
      const listed = !!p.info?.archive;
      return (
        <InfoCard
          asset={asset}
          info={p.info}
          title={listed ? "压缩包清单" : "压缩包无法读取清单"}
          reason={listed ? undefined : p.loading ? "读取中…" : "可用系统应用打开"}
        />
      );
    }
    case "font":
      return (
        <InfoCard asset={asset} info={p.info} title="字体样张" reason={p.info?.font?.family ? undefined : "读取字族信息中…"}>
          {thumb ? <img className="ic-specimen" src={thumb} alt={asset.name} data-preview="font" /> : null}
        </InfoCard>
      );
    default:
      return <InfoCard asset={asset} info={p.info} title="此格式暂不支持内联预览" reason="可用系统应用打开" />;
  }
}
