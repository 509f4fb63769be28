// Frame of the dialogs built in this folder and of the rule editor: the
// blurred mask (a press that starts on the mask itself asks to close) and the
// panel with its accessible name. Each dialog lays out its own head, body and
// foot with the shared modal classes.
import type { CSSProperties, ReactNode } from "react";
import { IconClose } from "../../app/icons";
import "../../styles/dialogs.css";

export interface DialogFrameProps {
  label: string;
  className: string;
  onMaskPress: () => void;
  role?: "dialog" | "alertdialog";
  maskClassName?: string;
  maskTestId?: string;
  testId?: string;
  dataMode?: string;
  width?: number;
  children: ReactNode;
}

export function DialogFrame(p: DialogFrameProps) {
  const style: CSSProperties | undefined = p.width ? { width: p.width } : undefined;
  return (
    <div
      className={"modal-mask" + (p.maskClassName ? " " + p.maskClassName : "")}
      data-testid={p.maskTestId}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) p.onMaskPress();
      }}
    >
      <div
        className={"modal-panel " + p.className}
        role={p.role ?? "dialog"}
        aria-modal="true"
        aria-label={p.label}
        data-testid={p.testId}
        data-mode={p.dataMode}
        style={style}
      >
        {p.children}
      </div>
    </div>
  );
}

export interface DialogHeadProps {
  icon: ReactNode;
  title: string;
  subtitle?: ReactNode;
  onClose: () => void;
  closeDisabled?: boolean;
  danger?: boolean;
}

export function DialogHead({ icon, title, subtitle, onClose, closeDisabled, danger }: DialogHeadProps) {
  return (
    <div className="modal-head">
      <span className={"modal-icon" + (danger ? " danger" : "")}>{icon}</span>
      <div className="modal-titles">
        <h2 className="modal-title">{title}</h2>
        {subtitle ? <div className="modal-subtitle">{subtitle}</div> : null}
      </div>
      <button
        type="button"
        className="icon-btn modal-close"
        aria-label="关闭"
        title="关闭"
        disabled={closeDisabled}
        onClick={onClose}
      >
        <IconClose />
      </button>
    </div>
  );
}
