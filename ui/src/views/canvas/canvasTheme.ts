// Colours the canvas component draws itself (edges, dots, minimap), which
// cannot come from the stylesheet's theme variables.
import type { CanvasNodeKind } from "./canvasTree";

export interface CanvasColours {
  edge: string;
  dots: string;
  minimapBg: string;
  minimapBorder: string;
  minimapNode: Record<CanvasNodeKind, string>;
}

export const CANVAS_THEME: Record<"dark" | "light", CanvasColours> = {
  dark: {
    edge: "#2f343c",
    dots: "#272b32",
    minimapBg: "#101215",
    minimapBorder: "rgba(255,255,255,.10)",
    minimapNode: { root: "#c8f542", folder: "#55642b", group: "#4a3a52", asset: "#2a2f36" },
  },
  light: {
    edge: "#c3cbb9",
    dots: "#d4d9cb",
    minimapBg: "#ffffff",
    minimapBorder: "rgba(20,23,15,.10)",
    minimapNode: { root: "#c8f542", folder: "#dce9b0", group: "#eedde9", asset: "#e3e7dc" },
  },
};
