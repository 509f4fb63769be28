import { beforeEach, describe, expect, it } from "vitest";
import { PREFS_KEY, parsePrefs, prefsStore } from "../src/core/prefsStore";

describe("loading preferences", () => {
  it.each<[string, string | null, Record<string, unknown>]>([
    ["missing key", null, { theme: "dark", sidebarWidth: 236, thumbSize: 176, ratings: {} }],
    ["invalid JSON", "{oops", { theme: "dark", sidebarWidth: 236 }],
    ["a JSON array", "[1]", { theme: "dark", ratings: {} }],
    ["JSON null", "null", { theme: "dark" }],
    ["wide sidebar clamps", '{"sidebarWidth":1000}', { sidebarWidth: 420 }],
    ["narrow sidebar clamps", '{"sidebarWidth":"12"}', { sidebarWidth: 190 }],
    ["zero width is the default", '{"sidebarWidth":0}', { sidebarWidth: 236 }],
    ["fractional width kept", '{"sidebarWidth":200.5}', { sidebarWidth: 200.5 }],
    ["non-number thumb size", '{"thumbSize":"abc"}', { thumbSize: 176 }],
    ["theme is exact", '{"theme":"Light"}', { theme: "dark" }],
    ["light theme", '{"theme":"light"}', { theme: "light" }],
    ["null annotations", '{"ratings":null,"notes":null,"marked":null}', { ratings: {}, notes: {}, marked: {} }],
    ["array annotations", '{"ratings":[5],"marked":[true]}', { ratings: {}, marked: {} }],
    ["object annotations kept", '{"ratings":{"a":4},"notes":{"a":"n"}}', { ratings: { a: 4 }, notes: { a: "n" } }],
  ])("%s", (_label, raw, expected) => {
    expect(parsePrefs(raw)).toMatchObject(expected);
  });
});

describe("prefs actions", () => {
  beforeEach(() => {
    localStorage.clear();
    prefsStore.getState().load();
  });

  it("persists exactly the six fields in their order", () => {
    const s = prefsStore.getState();
    s.setRating("a", 9);
    s.setNote("a", "hello");
    s.setMarked(["a", "b"], true);
    s.setThumbSize(1000);
    const stored = localStorage.getItem(PREFS_KEY)!;
    expect(Object.keys(JSON.parse(stored))).toEqual(["theme", "sidebarWidth", "thumbSize", "ratings", "notes", "marked"]);
    expect(JSON.parse(stored)).toMatchObject({ thumbSize: 320, ratings: { a: 5 }, marked: { a: true, b: true } });
  });

  it("sets the root theme attribute, and the sidebar width only persists on request", () => {
    prefsStore.getState().toggleTheme();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    prefsStore.getState().setSidebarWidth(300.4);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!).sidebarWidth).toBe(236);
    prefsStore.getState().persist();
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toMatchObject({ theme: "light", sidebarWidth: 300 });
  });
});
