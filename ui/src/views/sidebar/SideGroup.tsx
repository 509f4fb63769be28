// A collapsible sidebar group: a head button with chevron and title, an
// optional action at the right, and a body shown while open.
import type { ReactNode } from "react";
import { IconChevron } from "../../app/icons";

export interface SideGroupProps {
  title: string;
  open: boolean;
  onToggle: () => void;
  action?: ReactNode;
  children?: ReactNode;
}

export function SideGroup({ title, open, onToggle, action, children }: SideGroupProps) {
  return (
    <section className={"side-group" + (open ? "" : " collapsed")}>
      <div className="side-group-head">
        <button type="button" className="side-group-toggle" aria-expanded={open} onClick={onToggle}>
          <IconChevron size={13} down={open} />
          <span>{title}</span>
        </button>
        {action ? <span className="side-group-action">{action}</span> : null}
      </div>
      {open ? <div className="side-group-body">{children}</div> : null}
    </section>
  );
}

export interface SideItemProps {
  icon: ReactNode;
  name: ReactNode;
  count?: number;
  active: boolean;
  title?: string;
  className?: string;
  onClick: () => void;
}

/** A filter row: icon, name and a count pill. */
export function SideItem({ icon, name, count, active, title, className, onClick }: SideItemProps) {
  return (
    <button
      type="button"
      className={"side-item" + (className ? " " + className : "") + (active ? " active" : "")}
      title={title}
      onClick={onClick}
    >
      <span className="si-icon">{icon}</span>
      <span className="si-name">{name}</span>
      {count !== undefined ? <span className="si-count">{count}</span> : null}
    </button>
  );
}
