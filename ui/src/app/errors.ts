// Interface error handling: reports to the backend's client error log and the
// full-window overlay that collects uncaught errors. The overlay is built from
// text nodes only, so no error text can become markup.
import { invoke, errorText } from "../shell";

/** Fire and forget: a failing report is swallowed, now or when its reply arrives. */
export function reportClientError(message: string, stack: string): void {
  try {
    invoke("log_client_error", { message, stack }).catch(() => {});
  } catch {
    // The report channel itself is broken; nothing more can be done.
  }
}

export const FATAL_OVERLAY_ID = "fatal-overlay";

export function showFatalOverlay(text: string): void {
  let el = document.getElementById(FATAL_OVERLAY_ID);
  if (!el) {
    el = document.createElement("pre");
    el.id = FATAL_OVERLAY_ID;
    el.setAttribute(
      "style",
      "position:fixed;inset:0;z-index:2147483647;margin:0;padding:20px;background:#fff;color:#b91c1c;" +
        "font:12px/1.5 Menlo,ui-monospace,monospace;white-space:pre-wrap;word-break:break-word;overflow:auto",
    );
    document.body.appendChild(el);
  }
  el.appendChild(document.createTextNode("\n" + text));
}

/** Noise that browsers raise through window.onerror without any fault of the page. */
export function isBenignError(message: string): boolean {
  return message.includes("ResizeObserver loop");
}

function stackOf(e: unknown): string {
  return e && typeof e === "object" && "stack" in e && typeof (e as Error).stack === "string"
    ? (e as Error).stack!
    : "";
}

export function handleUncaughtError(message: string, error: unknown): void {
  const msg = message || errorText(error);
  if (isBenignError(msg)) return;
  const stack = stackOf(error);
  reportClientError(msg, stack);
  showFatalOverlay(msg + "\n" + stack);
}

export function handleUnhandledRejection(reason: unknown): void {
  const text = "UnhandledRejection: " + errorText(reason);
  if (isBenignError(text)) return;
  const stack = stackOf(reason);
  reportClientError(text, stack);
  showFatalOverlay(text + "\n" + stack);
}

export function installGlobalErrorHandlers(win: Window = window): void {
  win.addEventListener("error", (ev: ErrorEvent) => handleUncaughtError(ev.message ?? "", ev.error));
  win.addEventListener("unhandledrejection", (ev: PromiseRejectionEvent) => handleUnhandledRejection(ev.reason));
}
