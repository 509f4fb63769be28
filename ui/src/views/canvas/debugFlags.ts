// Debug switches of the canvas, set once by the command-line automation and
// kept for the run.
import { create } from "zustand";

export interface CanvasDebugFlags {
  /** The raw comma-separated value. */
  raw: string;
  /** Exactly "plain": a fixed two-node graph in place of the library. */
  plain: boolean;
  noNodes: boolean;
  noThumb: boolean;
  noBackground: boolean;
  noMinimap: boolean;
  noDetail: boolean;
}

export function parseCanvasDebugFlags(value: string): CanvasDebugFlags {
  const entries = new Set(
    value
      .split(",")
      .map((s) => s.trim())
      .filter(Boolean),
  );
  return {
    raw: value,
    plain: value.trim() === "plain",
    noNodes: entries.has("no-nodes"),
    noThumb: entries.has("no-thumb"),
    noBackground: entries.has("no-background"),
    noMinimap: entries.has("no-minimap"),
    noDetail: entries.has("no-detail"),
  };
}

export const canvasDebugFlags = create<CanvasDebugFlags>()(() => parseCanvasDebugFlags(""));

export function setCanvasDebugFlags(value: string): void {
  canvasDebugFlags.setState(parseCanvasDebugFlags(value));
}
