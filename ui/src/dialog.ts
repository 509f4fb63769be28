// The shell's dialog plugin, page side. Loaded on first use (its own chunk).
import { invoke } from "./shell";

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

/** Native open dialog: the chosen path (or paths), or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<unknown> {
  return invoke("plugin:dialog|open", { ...options });
}
