// Catches render errors of any view, reports them and replaces the page with
// a panel in the overlay's style. There is no way back short of a reload.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportClientError } from "./errors";
import { errorText } from "../shell";

export const BOUNDARY_MARKER = "ErrorBoundary: ";

interface State {
  error: unknown;
  failed: boolean;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    const stack = error instanceof Error ? error.stack ?? "" : "";
    reportClientError(BOUNDARY_MARKER + errorText(error), stack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    const e = this.state.error;
    const message = e instanceof Error ? e.message : errorText(e);
    const stack = e instanceof Error ? e.stack ?? "" : "";
    return (
      <pre className="boundary-panel" role="alert">
        {message}
        {"\n\n"}
        {stack}
      </pre>
    );
  }
}
