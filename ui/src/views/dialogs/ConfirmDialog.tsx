// The one confirmation dialog: every destructive or disk-changing action asks
// through it. The confirm action runs once; the dialog closes when it ends.
import { useEffect, useRef, useState } from "react";
import { appStore, type ConfirmRequest } from "../../core/appStore";
import { errorText } from "../../shell";
import { IconInfo } from "../../app/icons";
import { DialogFrame, DialogHead } from "./DialogFrame";

/** Closes the dialog only if it still shows this request, not a newer one. */
function closeIfCurrent(req: ConfirmRequest) {
  const s = appStore.getState();
  if (s.confirmState === req) s.closeConfirm();
}

export function ConfirmDialog() {
  const req = appStore((s) => s.confirmState);
  const [busyFor, setBusyFor] = useState<ConfirmRequest | null>(null);
  // Guards a second press that arrives before the busy state is rendered.
  const running = useRef<ConfirmRequest | null>(null);
  useEffect(() => setBusyFor(null), [req]);
  if (!req) return null;
  const busy = busyFor === req;

  const confirm = async () => {
    if (busy || running.current === req) return;
    running.current = req;
    setBusyFor(req);
    try {
      await req.onConfirm();
    } catch (e) {
      // Actions report their own failures; one that still throws becomes a toast.
      appStore.getState().showToast(errorText(e));
    } finally {
      running.current = null;
      setBusyFor((b) => (b === req ? null : b));
      closeIfCurrent(req);
    }
  };
  const cancel = () => {
    if (!busy) closeIfCurrent(req);
  };

  return (
    <DialogFrame
      label={req.title}
      role="alertdialog"
      className={"confirm-box" + (req.danger ? " danger" : "")}
      maskClassName="confirm-mask"
      onMaskPress={cancel}
      width={420}
    >
      <DialogHead icon={<IconInfo size={18} />} title={req.title} subtitle={req.body} onClose={cancel} closeDisabled={busy} danger={req.danger} />
      {req.detail ? <div className="modal-body confirm-detail">{req.detail}</div> : null}
      <div className="modal-foot">
        <button type="button" className="btn" disabled={busy} onClick={cancel}>
          取消
        </button>
        <button
          type="button"
          className={"btn " + (req.danger ? "danger-btn" : "primary")}
          disabled={busy}
          onClick={() => void confirm()}
        >
          {busy ? "处理中…" : req.confirmLabel}
        </button>
      </div>
    </DialogFrame>
  );
}
