// The interface trace: timestamped lines the backend keeps for the boot
// sequence and the automation. Used by modules on both sides of the boot, so
// it depends on the command client alone.
import { api } from "./api";

/** Writes "[ISO time] text" to the backend's interface trace; failures are ignored. */
export function trace(text: string): void {
  try {
    api.uiTrace(`[${new Date().toISOString()}] ${text}`).catch(() => {});
  } catch {
    // no trace channel
  }
}
