// The sections of the detail panel: tags, rating, palette and note.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { appStore } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import type { Asset } from "../../core/types";
import { safeHex } from "../../core/vocab";
import { errorText } from "../../shell";
import { IconClose, IconStar } from "../../app/icons";
import { copyText } from "./clipboard";
import { cachedPalette, loadPalette } from "./palette";

const NO_COLOR = "#96a08c";

function Section({ title, extra, children }: { title: string; extra?: string; children: ReactNode }) {
  return (
    <section className="dp-section">
      <div className="dp-section-head">
        <span className="dp-section-title">{title}</span>
        {extra ? <span className="dp-section-extra">{extra}</span> : null}
      </div>
      {children}
    </section>
  );
}

export function TagsSection({ asset }: { asset: Asset }) {
  const tags = appStore((s) => s.tags);
  const [text, setText] = useState("");
  useEffect(() => setText(""), [asset.id]);
  const own = asset.tags ?? [];

  const add = async () => {
    const name = text.trim();
    if (!name) return;
    try {
      await appStore.getState().addTagToAssets(name, [asset.id]);
      setText("");
    } catch (e) {
      appStore.getState().showToast(errorText(e));
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void add();
    }
  };

  return (
    <Section title="标签" extra={`${own.length} 个`}>
      {own.length === 0 ? (
        <div className="dp-muted">还没有标签</div>
      ) : (
        <div className="dp-tags">
          {own.map((t) => {
            const hex = safeHex(t.color, NO_COLOR);
            return (
              <span key={t.id} className="dp-tag" style={{ background: hex + "26", borderColor: hex + "66" }}>
                <span className="dot" style={{ background: safeHex(t.color, "var(--accent)") }} />
                <span className="dp-tag-name">{t.name}</span>
                <button
                  type="button"
                  className="dp-tag-remove"
                  title="移除该标签"
                  onClick={() =>
                    appStore
                      .getState()
                      .removeTagFromAssets(t.id, [asset.id])
                      .catch((e) => appStore.getState().showToast(errorText(e)))
                  }
                >
                  <IconClose size={11} />
                </button>
              </span>
            );
          })}
        </div>
      )}
      <div className="dp-tag-add">
        <input
          className="dp-input"
          placeholder="输入标签名，回车添加…"
          list="corvane-tag-suggest"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <datalist id="corvane-tag-suggest">
          {tags.map((t) => (
            <option key={t.id} value={t.name} />
          ))}
        </datalist>
        <button type="button" className="btn sm" onClick={() => void add()}>
          添加
        </button>
      </div>
    </Section>
  );
}

export function RatingSection({ asset }: { asset: Asset }) {
  const rating = prefsStore((s) => s.ratings[asset.id] ?? 0);
  const [hover, setHover] = useState(0);
  useEffect(() => setHover(0), [asset.id]);
  return (
    <Section title="评分" extra={rating ? `${rating} / 5` : "未评分"}>
      <div className="dp-stars" onMouseLeave={() => setHover(0)}>
        {[1, 2, 3, 4, 5].map((n) => {
          const lit = hover > 0 ? n <= hover : n <= rating;
          return (
            <button
              key={n}
              type="button"
              className={"dp-star" + (lit ? " lit" : "")}
              aria-label={`${n} 星`}
              title={n === rating ? "点击清除评分" : `${n} 星`}
              onMouseEnter={() => setHover(n)}
              onClick={() => prefsStore.getState().setRating(asset.id, n === rating ? 0 : n)}
            >
              <IconStar size={18} filled={lit} />
            </button>
          );
        })}
        <span className="dp-hint">点同一颗星可清除</span>
      </div>
    </Section>
  );
}

export function PaletteSection({ asset, thumbUrl }: { asset: Asset; thumbUrl: string | null }) {
  const [palette, setPalette] = useState<string[] | null>(() => cachedPalette(asset.id) ?? null);
  const [copied, setCopied] = useState<string | null>(null);

  useEffect(() => {
    setCopied(null);
    if (!thumbUrl) {
      setPalette(null);
      return;
    }
    const cached = cachedPalette(asset.id);
    if (cached) {
      setPalette(cached);
      return;
    }
    setPalette(null);
    let live = true;
    void loadPalette(asset.id, thumbUrl).then((p) => {
      if (live) setPalette(p);
    });
    return () => {
      live = false;
    };
  }, [asset.id, asset.kind, thumbUrl]);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(null), 1200);
    return () => clearTimeout(t);
  }, [copied]);

  const copy = async (colour: string) => {
    if (await copyText(colour)) {
      setCopied(colour);
      appStore.getState().showToast(`已复制色值 ${colour}`);
    } else {
      appStore.getState().showToast("复制失败，请手动选择色值文本");
    }
  };

  return (
    <Section title="主色板" extra="点击复制色值">
      {palette === null ? (
        <div className="dp-swatches">
          {[0, 1, 2, 3].map((i) => (
            <span key={i} className="dp-swatch placeholder" />
          ))}
        </div>
      ) : palette.length === 0 ? (
        <div className="dp-muted">这张素材没有可提取的主色</div>
      ) : (
        <div className="dp-swatches">
          {palette.map((c) => (
            <button
              key={c}
              type="button"
              className={"dp-swatch" + (copied === c ? " copied" : "")}
              title={`复制 ${c}`}
              onClick={() => void copy(c)}
            >
              <span className="dot" style={{ background: c }} />
              <span>{copied === c ? "已复制" : c}</span>
            </button>
          ))}
        </div>
      )}
    </Section>
  );
}

export const NOTE_SAVE_DELAY_MS = 320;

export function NoteSection({ asset }: { asset: Asset }) {
  const [text, setText] = useState(() => prefsStore.getState().notes[asset.id] ?? "");
  const pending = useRef<{ id: string; text: string; timer: ReturnType<typeof setTimeout> } | null>(null);

  // A save still pending for the asset shown before is stored, not dropped.
  const flush = () => {
    const p = pending.current;
    if (!p) return;
    clearTimeout(p.timer);
    pending.current = null;
    prefsStore.getState().setNote(p.id, p.text);
  };

  useEffect(() => {
    flush();
    setText(prefsStore.getState().notes[asset.id] ?? "");
  }, [asset.id]);
  useEffect(() => flush, []);

  const onChange = (v: string) => {
    setText(v);
    if (pending.current) clearTimeout(pending.current.timer);
    const id = asset.id;
    pending.current = {
      id,
      text: v,
      timer: setTimeout(() => {
        pending.current = null;
        prefsStore.getState().setNote(id, v);
      }, NOTE_SAVE_DELAY_MS),
    };
  };
  const onBlur = () => {
    if (pending.current) clearTimeout(pending.current.timer);
    pending.current = null;
    prefsStore.getState().setNote(asset.id, text);
  };

  return (
    <Section title="注释" extra="自动保存到本机">
      <textarea
        className="dp-note"
        rows={3}
        placeholder="写点备注，例如拍摄地点、用途、待办…"
        value={text}
        onChange={(e) => onChange(e.target.value)}
        onBlur={onBlur}
      />
    </Section>
  );
}
