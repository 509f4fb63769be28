// The software-update dialog: check, download with progress, cancel, install.
// Lives as long as the ready interface so its event subscriptions last the run.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { api } from "../core/api";
import { onUpdateAvailable, onUpdateDone, onUpdateProgress, type UpdateProgress } from "../core/events";
import type { Downloaded, UpdateCheckResult } from "../core/types";
import { formatBytes } from "../core/vocab";
import { errorText } from "../shell";
import { Modal } from "./Modal";
import { IconRefresh } from "./icons";
import { updateStore } from "./updateStore";

export type UpdatePhase = "checking" | "latest" | "available" | "downloading" | "downloaded" | "installing" | "error";

const APP_VERSION = "0.2.1";

/** Phase and message that a finished check leads to. */
export function phaseForCheck(r: UpdateCheckResult): { phase: UpdatePhase; message: string } {
  if (r.error) return { phase: "error", message: r.error };
  if (r.has_update) return { phase: "available", message: "" };
  if (r.newer && !r.asset) return { phase: "error", message: "当前系统暂无更新包" };
  return { phase: "latest", message: "" };
}

export function UpdateDialog() {
  const open = updateStore((s) => s.open);
  const [phase, setPhase] = useState<UpdatePhase>("checking");
  const [check, setCheck] = useState<UpdateCheckResult | null>(null);
  const [message, setMessage] = useState("");
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [downloaded, setDownloaded] = useState<Downloaded | null>(null);
  const [notesExpanded, setNotesExpanded] = useState(false);
  const checkedThisOpening = useRef(false);

  useEffect(() => {
    const subs = [
      onUpdateProgress((p) => setProgress(p)),
      onUpdateDone((p) => {
        if (p.ok && p.path) {
          setDownloaded({
            path: p.path,
            sha256: p.sha256 ?? "",
            size: p.size ?? 0,
            version: p.version ?? "",
            format: p.format ?? "",
          });
          setPhase("downloaded");
        } else if (p.cancelled) {
          setPhase("available");
          setMessage("已取消下载");
        } else {
          setPhase("error");
          setMessage(p.error || "下载失败，请重试");
        }
      }),
      onUpdateAvailable((p) => {
        if (p && p.has_update && typeof p.latest === "string" && p.latest) updateStore.getState().setAvailable(p.latest);
      }),
    ];
    return () => {
      for (const s of subs) s.then((off) => off(), () => {});
    };
  }, []);

  const runCheck = async () => {
    setPhase("checking");
    setMessage("");
    setNotesExpanded(false);
    setProgress(null);
    try {
      const r = await api.updateCheck(true);
      setCheck(r);
      const next = phaseForCheck(r);
      setPhase(next.phase);
      setMessage(next.message);
    } catch (e) {
      setPhase("error");
      setMessage("检查更新失败：" + errorText(e).slice(0, 80));
    }
  };

  useEffect(() => {
    if (open && !checkedThisOpening.current) {
      checkedThisOpening.current = true;
      void runCheck();
    }
    if (!open) checkedThisOpening.current = false;
  }, [open]);

  if (!open) return null;

  const close = () => {
    if (phase !== "installing") updateStore.getState().closeModal();
  };

  const startDownload = async () => {
    setMessage("");
    setPhase("downloading");
    setProgress({ phase: "download", downloaded: 0, total: check?.asset?.size ?? 0, percent: 0 });
    try {
      await api.updateDownload();
    } catch (e) {
      setPhase("error");
      setMessage(errorText(e).slice(0, 100));
    }
  };

  const cancelDownload = () => {
    api.updateCancel().catch(() => {});
  };

  const install = () => {
    setPhase("installing");
    setMessage("");
    api.updateInstall().catch((e) => {
      setPhase("downloaded");
      setMessage(errorText(e).slice(0, 140));
    });
  };

  const current = check?.current || APP_VERSION;
  const latest = check?.latest ?? updateStore.getState().latest;
  const subtitle = `当前版本 ${current}` + (latest && phase !== "latest" ? ` · 最新 ${latest}` : "");
  const notes = Array.isArray(check?.notes) ? check!.notes! : [];
  const shownNotes = notesExpanded ? notes : notes.slice(0, 2);
  const percent = Math.max(0, Math.min(100, Number(progress?.percent) || 0));

  let body: ReactNode = null;
  let foot: ReactNode = null;
  switch (phase) {
    case "checking":
      body = <p className="upd-line">正在检查更新…</p>;
      break;
    case "latest":
      body = <p className="upd-line">已是最新版本。</p>;
      foot = (
        <>
          <button type="button" className="btn" onClick={close}>关闭</button>
          <button type="button" className="btn primary" onClick={() => void runCheck()}>重新检查</button>
        </>
      );
      break;
    case "available":
      body = (
        <div className="upd-available">
          <p className="upd-line">
            新版本 <b>{latest}</b>
            {check?.released ? <span className="upd-meta"> · {check.released}</span> : null}
            {check?.asset?.size ? <span className="upd-meta"> · {formatBytes(check.asset.size)}</span> : null}
          </p>
          {shownNotes.length ? (
            <ul className="upd-notes">
              {shownNotes.map((n, i) => (
                <li key={i}>{String(n)}</li>
              ))}
            </ul>
          ) : null}
          {notes.length > 2 ? (
            <button type="button" className="link-btn" onClick={() => setNotesExpanded(!notesExpanded)}>
              {notesExpanded ? "收起" : `更多说明（${notes.length - 2}）`}
            </button>
          ) : null}
        </div>
      );
      foot = (
        <>
          <button type="button" className="btn" onClick={close}>稍后</button>
          <button type="button" className="btn primary" onClick={() => void startDownload()}>下载更新</button>
        </>
      );
      break;
    case "downloading": {
      const done = Number(progress?.downloaded) || 0;
      const total = Number(progress?.total) || 0;
      body = (
        <div>
          <p className="upd-line">正在下载 {latest}…</p>
          <div className="upd-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
            <div className="upd-bar-fill" style={{ width: `${Math.max(2, percent)}%` }} />
          </div>
          <p className="upd-meta">
            {total > 0
              ? `${formatBytes(done)} / ${formatBytes(total)} · ${percent}%`
              : progress && progress.downloaded != null
                ? formatBytes(done)
                : ""}
          </p>
        </div>
      );
      foot = <button type="button" className="btn" onClick={cancelDownload}>取消下载</button>;
      break;
    }
    case "downloaded":
      body = (
        <div>
          <p className="upd-line">
            下载完成，校验通过。重启后完成更新。
            {downloaded?.size ? <span className="upd-meta"> {formatBytes(downloaded.size)}</span> : null}
          </p>
          <p className="upd-note">数据与素材库不受影响，安装失败会自动保留旧版本。</p>
        </div>
      );
      foot = (
        <>
          <button type="button" className="btn" onClick={close}>稍后</button>
          <button type="button" className="btn primary" onClick={install}>重启并安装</button>
        </>
      );
      break;
    case "installing":
      body = (
        <div>
          <p className="upd-line">正在安装并重启…</p>
          <div className="upd-bar endless"><div className="upd-bar-slide" /></div>
        </div>
      );
      break;
    case "error":
      body = (
        <div>
          <p className="upd-line danger">{message || "检查更新失败"}</p>
          <p className="upd-meta">当前版本 {current} 可正常使用。</p>
        </div>
      );
      foot = (
        <>
          <button type="button" className="btn" onClick={close}>关闭</button>
          <button type="button" className="btn primary" onClick={() => void runCheck()}>重新检查</button>
        </>
      );
      break;
  }

  const inlineMessage = (phase === "available" || phase === "downloaded") && message ? (
    <p className="upd-line danger upd-message">{message}</p>
  ) : null;

  return (
    <Modal
      title="软件更新"
      subtitle={subtitle}
      icon={<IconRefresh size={18} />}
      onClose={close}
      testId="update-modal"
      className="update-modal"
      foot={foot}
    >
      {body}
      {inlineMessage}
    </Modal>
  );
}
