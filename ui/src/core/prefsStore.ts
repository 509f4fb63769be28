// Display preferences and the per-asset annotations kept in local storage
// under one key. Loaded once before the first render; read defensively.
import { create } from "zustand";

export const PREFS_KEY = "corvane.ui.v1";

export type Theme = "dark" | "light";

export interface PersistedPrefs {
  theme: Theme;
  sidebarWidth: number;
  thumbSize: number;
  ratings: Record<string, number>;
  notes: Record<string, string>;
  marked: Record<string, true>;
}

export const PREF_DEFAULTS: Readonly<PersistedPrefs> = {
  theme: "dark",
  sidebarWidth: 236,
  thumbSize: 176,
  ratings: {},
  notes: {},
  marked: {},
};

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function storedNumber(v: unknown, fallback: number, lo: number, hi: number): number {
  const n = Number(v);
  return clamp(!n || Number.isNaN(n) ? fallback : n, lo, hi);
}

function plainObject<T>(v: unknown): Record<string, T> {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? { ...(v as Record<string, T>) } : {};
}

/** Parses the stored text; anything unreadable gives the defaults. */
export function parsePrefs(raw: string | null): PersistedPrefs {
  const prefs: PersistedPrefs = { ...PREF_DEFAULTS, ratings: {}, notes: {}, marked: {} };
  if (raw == null) return prefs;
  let stored: unknown;
  try {
    stored = JSON.parse(raw);
  } catch {
    return prefs;
  }
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return prefs;
  const s = stored as Record<string, unknown>;
  prefs.theme = s.theme === "light" ? "light" : "dark";
  prefs.sidebarWidth = storedNumber(s.sidebarWidth, 236, 190, 420);
  prefs.thumbSize = storedNumber(s.thumbSize, 176, 128, 320);
  prefs.ratings = plainObject<number>(s.ratings);
  prefs.notes = plainObject<string>(s.notes);
  prefs.marked = plainObject<true>(s.marked);
  return prefs;
}

export function loadPrefs(storage: Pick<Storage, "getItem"> | null = safeStorage()): PersistedPrefs {
  try {
    return parsePrefs(storage ? storage.getItem(PREFS_KEY) : null);
  } catch {
    return parsePrefs(null);
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

function applyThemeAttr(theme: Theme) {
  if (typeof document !== "undefined") document.documentElement.setAttribute("data-theme", theme);
}

export interface PrefsState extends PersistedPrefs {
  previewOpen: boolean;
  batchAutoOpen: boolean;
  /** Reads local storage into the store and applies the theme. */
  load(): void;
  setTheme(t: Theme): void;
  toggleTheme(): void;
  setSidebarWidth(w: number): void;
  setThumbSize(s: number): void;
  setRating(id: string, n: number): void;
  setNote(id: string, text: string): void;
  setMarked(ids: string[], on: boolean): void;
  clearMarked(): void;
  persist(): void;
  openPreview(): void;
  closePreview(): void;
  setBatchAutoOpen(b: boolean): void;
}

export const prefsStore = create<PrefsState>()((set, get) => ({
  ...PREF_DEFAULTS,
  previewOpen: false,
  batchAutoOpen: false,

  load() {
    const p = loadPrefs();
    set(p);
    applyThemeAttr(p.theme);
  },
  setTheme(t) {
    applyThemeAttr(t);
    set({ theme: t });
    get().persist();
  },
  toggleTheme() {
    get().setTheme(get().theme === "dark" ? "light" : "dark");
  },
  setSidebarWidth(w) {
    set({ sidebarWidth: clamp(Math.round(w), 190, 420) });
  },
  setThumbSize(s) {
    set({ thumbSize: clamp(Math.round(s), 128, 320) });
    get().persist();
  },
  setRating(id, n) {
    const ratings = { ...get().ratings };
    if (n <= 0) delete ratings[id];
    else ratings[id] = clamp(Math.round(n), 1, 5);
    set({ ratings });
    get().persist();
  },
  setNote(id, text) {
    const notes = { ...get().notes };
    if (text) notes[id] = text;
    else delete notes[id];
    set({ notes });
    get().persist();
  },
  setMarked(ids, on) {
    const marked = { ...get().marked };
    for (const id of ids) {
      if (on) marked[id] = true;
      else delete marked[id];
    }
    set({ marked });
    get().persist();
  },
  clearMarked() {
    set({ marked: {} });
    get().persist();
  },
  persist() {
    const s = get();
    const out: PersistedPrefs = {
      theme: s.theme,
      sidebarWidth: s.sidebarWidth,
      thumbSize: s.thumbSize,
      ratings: s.ratings,
      notes: s.notes,
      marked: s.marked,
    };
    try {
      safeStorage()?.setItem(PREFS_KEY, JSON.stringify(out));
    } catch {
      // Storage full or unavailable: preferences stay in memory for this run.
    }
  },
  openPreview: () => set({ previewOpen: true }),
  closePreview: () => set({ previewOpen: false }),
  setBatchAutoOpen: (b) => set({ batchAutoOpen: b }),
}));
