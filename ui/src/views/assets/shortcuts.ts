// Keyboard shortcuts of the library screen (one window listener while the
// assets view is mounted).
import { useEffect } from "react";
import { appStore } from "../../core/appStore";
import { prefsStore } from "../../core/prefsStore";
import { markSelection } from "./BatchBar";
import { revealAsset } from "./virtual";

/** Index after an arrow key: ±1 sideways, ±columns up and down, clamped to the list. */
export function arrowTarget(key: string, current: number, count: number, columns: number): number {
  const step = key === "ArrowLeft" ? -1 : key === "ArrowRight" ? 1 : key === "ArrowUp" ? -columns : columns;
  return Math.min(count - 1, Math.max(0, current + step));
}

function isTyping(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
}

function gridColumnCount(): number {
  const s = appStore.getState();
  if (s.viewMode !== "grid") return 1;
  const grid = document.querySelector(".asset-grid");
  if (!grid) return 1;
  const tpl = getComputedStyle(grid).gridTemplateColumns;
  const n = tpl && tpl !== "none" ? tpl.trim().split(/\s+/).length : 1;
  return Math.max(1, n);
}

export function handleAssetKey(e: KeyboardEvent): void {
  if (e.defaultPrevented) return;
  if (isTyping(document.activeElement)) return;
  const s = appStore.getState();
  if (s.sfModal.open || prefsStore.getState().previewOpen) return;

  if ((e.metaKey || e.ctrlKey) && (e.key === "f" || e.key === "F")) {
    e.preventDefault();
    const input = document.querySelector<HTMLInputElement>(".search-input");
    input?.focus();
    input?.select();
    return;
  }
  if (e.metaKey || e.ctrlKey || e.altKey) return;

  switch (e.key) {
    case " ":
      e.preventDefault();
      if (s.detailId) prefsStore.getState().openPreview();
      return;
    case "Escape":
      if (s.detailId) s.setDetailId(null);
      else if (s.selected.length) s.setSelected([]);
      return;
    case "Delete":
    case "Backspace":
      if (!s.selected.length) return;
      e.preventDefault();
      markSelection(s.selected);
      return;
    case "ArrowLeft":
    case "ArrowRight":
    case "ArrowUp":
    case "ArrowDown": {
      const list = s.assets;
      if (!list.length) return;
      e.preventDefault();
      const currentId = s.detailId ?? s.selected[s.selected.length - 1] ?? list[0].id;
      const found = list.findIndex((a) => a.id === currentId);
      const idx = arrowTarget(e.key, found < 0 ? 0 : found, list.length, gridColumnCount());
      const next = list[idx];
      s.setSelected([next.id]);
      s.setDetailId(next.id);
      requestAnimationFrame(() => revealAsset(next.id, idx));
      return;
    }
  }
}

export function useAssetShortcuts(): void {
  useEffect(() => {
    window.addEventListener("keydown", handleAssetKey);
    return () => window.removeEventListener("keydown", handleAssetKey);
  }, []);
}
