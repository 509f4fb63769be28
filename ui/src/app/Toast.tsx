// The toast line, with its undo button when one is offered.
import { appStore, toastOnError } from "../core/appStore";
import { IconUndo } from "./icons";

export function Toast() {
  const toast = appStore((s) => s.toast);
  const undo = appStore((s) => s.undoAction);
  if (!toast) return null;
  return (
    <div className={"toast" + (undo ? " has-undo" : "")} role="status" aria-live="polite">
      <span className="toast-text">{toast}</span>
      {undo ? (
        <button
          type="button"
          className="toast-undo"
          title="撤销上一步操作"
          onClick={() => toastOnError(appStore.getState().runUndo())}
        >
          <IconUndo size={14} />
          <span>{undo.label}</span>
        </button>
      ) : null}
    </div>
  );
}
