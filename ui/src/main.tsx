// Page entry: preferences first (theme before the first render), then the
// page-wide error handlers, then the interface.
import { createRoot } from "react-dom/client";
import { exposeQuietSignal } from "./core/background";
import { prefsStore } from "./core/prefsStore";
import { installGlobalErrorHandlers } from "./app/errors";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { AppRoot } from "./app/AppRoot";
import "./styles/theme.css";
import "./styles/base.css";
import "./styles/shell.css";
import "./styles/assets.css";

if (/\bLinux\b/.test(navigator.userAgent)) document.documentElement.setAttribute("data-platform", "linux");
prefsStore.getState().load();
installGlobalErrorHandlers();
exposeQuietSignal();

createRoot(document.getElementById("root")!).render(
  <ErrorBoundary>
    <AppRoot />
  </ErrorBoundary>,
);
