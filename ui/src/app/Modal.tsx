// The shared dialog frame: blurred mask (a press that starts on it closes),
// a panel with head, scrolling body and foot.
import { useId, type CSSProperties, type ReactNode } from "react";
import { IconClose } from "./icons";

export interface ModalProps {
  title: string;
  subtitle?: ReactNode;
  icon?: ReactNode;
  onClose: () => void;
  foot?: ReactNode;
  children?: ReactNode;
  className?: string;
  width?: number;
  testId?: string;
  panelStyle?: CSSProperties;
}

export function Modal({ title, subtitle, icon, onClose, foot, children, className, width, testId, panelStyle }: ModalProps) {
  const titleId = useId();
  return (
    <div
      className="modal-mask"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className={"modal-panel" + (className ? " " + className : "")}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid={testId}
        style={{ ...(width ? { width } : null), ...panelStyle }}
      >
        <div className="modal-head">
          {icon ? <span className="modal-icon">{icon}</span> : null}
          <div className="modal-titles">
            <h2 id={titleId}>{title}</h2>
            {subtitle ? <div className="modal-subtitle">{subtitle}</div> : null}
          </div>
          <button type="button" className="icon-btn modal-close" aria-label="关闭" title="关闭" onClick={onClose}>
            <IconClose />
          </button>
        </div>
        <div className="modal-body">{children}</div>
        {foot ? <div className="modal-foot">{foot}</div> : null}
      </div>
    </div>
  );
}
