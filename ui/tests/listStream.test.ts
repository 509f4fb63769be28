import { describe, expect, it, vi } from "vitest";
import { appStore, initialAppData } from "../src/core/appStore";
import { whenQuiet } from "../src/core/background";
import { prepareSortedView } from "../src/core/filtering";
import { listCounts, prepareListCounts } from "../src/core/listCounts";
import { ListError, readListStream } from "../src/core/listStream";
import { FakeShell } from "./fakeShell";
import { asset, library } from "./fixtures";

const rows = [asset("a", { name: "猫咪.png" }), asset("b", { name: 'quote " and \\ ,{}' }), asset("c")];
const lines = (...extra: string[]) => rows.map((r) => JSON.stringify(r) + "\n").join("") + extra.join("");
const END = `{"end":true,"total":${rows.length}}\n`;

/** A fetch whose body arrives cut into pieces of bytes at the given offsets. */
function streaming(body: string, cuts: number[], type = "application/x-ndjson; charset=utf-8", status = 200) {
  const bytes = new TextEncoder().encode(body);
  const bounds = [0, ...cuts.filter((c) => c < bytes.length), bytes.length];
  let next = 0;
  const stream = new ReadableStream<Uint8Array>({
    pull(c) {
      if (next + 1 >= bounds.length) return c.close();
      c.enqueue(bytes.slice(bounds[next], bounds[next + 1]));
      next++;
    },
  });
  const fetchFn = async () => new Response(stream, { status, headers: { "Content-Type": type } });
  return { fetchFn: fetchFn as unknown as typeof fetch };
}

describe("list stream", () => {
  // Cuts inside a record, inside a three-byte character, and at line ends.
  const body = lines(END);
  const inChar = new TextEncoder().encode(body.slice(0, body.indexOf("猫") + 1)).length - 1;
  it.each([
    ["one piece", []],
    ["cut inside a line and a character", [5, inChar, 300]],
    ["a byte at a time near the end", Array.from({ length: 40 }, (_, i) => body.length - 40 + i)],
  ])("reads every record, %s", async (_l, cuts) => {
    const { fetchFn } = streaming(body, cuts);
    await expect(readListStream("/list", undefined, fetchFn)).resolves.toEqual(rows);
  });

  it("hands out the first rows before the rest has arrived", async () => {
    let body!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
    const fetchFn = (async () =>
      new Response(stream, { headers: { "Content-Type": "application/x-ndjson" } })) as unknown as typeof fetch;
    const seen: string[][] = [];
    let settled = false;
    const all = readListStream("/list", (r) => seen.push(r.map((a) => a.id)), fetchFn).finally(() => (settled = true));
    const enc = new TextEncoder();
    body.enqueue(enc.encode(JSON.stringify(rows[0]) + "\n" + JSON.stringify(rows[1]).slice(0, 9)));
    await vi.waitFor(() => expect(seen).toEqual([["a"]]));
    expect(settled).toBe(false);
    body.enqueue(enc.encode(JSON.stringify(rows[1]).slice(9) + "\n" + JSON.stringify(rows[2]) + "\n" + END));
    body.close();
    await expect(all).resolves.toEqual(rows);
    expect(seen.at(-1)).toEqual(["a", "b", "c"]);
  });

  it.each([
    ["an error line", lines('{"error":"素材库不存在"}\n'), new ListError("素材库不存在")],
    ["no end line", lines(), /cut short/],
    ["an end line with another count", lines('{"end":true,"total":4}\n'), /count/],
    ["a last line without its line feed", lines(END, "{"), /line feed/],
  ])("refuses %s", async (_l, text, error) => {
    const { fetchFn } = streaming(text, [7]);
    const p = readListStream("/list", undefined, fetchFn);
    if (error instanceof ListError) await expect(p).rejects.toEqual(error);
    else await expect(p).rejects.toThrow(error as RegExp);
  });

  it.each([
    ["another type", "text/html", 200],
    ["a failed request", "application/x-ndjson", 404],
  ])("treats %s as no stream", async (_l, type, status) => {
    const { fetchFn } = streaming("<html>", [], type, status);
    await expect(readListStream("/list", undefined, fetchFn)).rejects.toThrow(/unavailable/);
  });
});

/** A shell offering the list stream, with one active library and nothing else in it. */
function bootShell() {
  const shell = new FakeShell();
  shell.listUrl = (id: number) => `/list?libraryId=${id}`;
  return shell
    .on("app_info", () => ({}))
    .on("list_libraries", () => [library(1, { active: true })])
    .on("list_tags", () => [])
    .on("list_smart_folders", () => [])
    .on("get_canvas_state", () => [])
    .on("list_folders", () => [])
    .install();
}

describe("boot over the list stream", () => {
  it("leaves the boot screen with the first rows, and ends with the whole list", async () => {
    const many = Array.from({ length: 900 }, (_, i) =>
      asset("r" + String(i).padStart(4, "0"), { mtime: 10_000 - i, rel_path: `d${i % 3}/r${i}.png`, favorite: i % 4 === 0 }),
    );
    let body!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
    vi.stubGlobal("fetch", async (url: string) => {
      expect(url).toBe("/list?libraryId=1");
      return new Response(stream, { headers: { "Content-Type": "application/x-ndjson; charset=utf-8" } });
    });
    const shell = bootShell();
    appStore.setState(initialAppData());
    const booted = appStore.getState().boot();
    let quiet = false;
    const quietDone = whenQuiet().then(() => (quiet = true));
    const enc = new TextEncoder();
    const text = (list: typeof many) => list.map((a) => JSON.stringify(a) + "\n").join("");
    body.enqueue(enc.encode(text(many.slice(0, 500))));
    await vi.waitFor(() => expect(appStore.getState().ready).toBe(true));
    expect(appStore.getState().assets.slice(0, 3).map((a) => a.id)).toEqual(["r0000", "r0001", "r0002"]);
    expect(quiet).toBe(false);
    body.enqueue(enc.encode(text(many.slice(500)) + `{"end":true,"total":900}\n`));
    body.close();
    await booted;
    const all = appStore.getState().allAssets;
    expect(all).toEqual(many);
    // The whole list lands with its counts; the page is quiet once every sort order is kept too.
    expect(prepareListCounts(all)).toBeNull();
    expect(listCounts(all)).toMatchObject({ all: 900, favorite: 225, byFolder: new Map([["d0", 300], ["d1", 300], ["d2", 300]]) });
    await quietDone;
    for (const field of ["mtime", "name", "size", "kind"]) expect(prepareSortedView(all, field)).toBeNull();
    expect(shell.named("query_assets")).toEqual([]);
    vi.unstubAllGlobals();
  });

  it("draws the first screenful from a short read before it asks for the stream", async () => {
    const many = Array.from({ length: 900 }, (_, i) => asset("r" + String(i).padStart(4, "0"), { mtime: 10_000 - i }));
    let streamAsked = false;
    let readyBeforeStream = false;
    vi.stubGlobal("fetch", async () => {
      streamAsked = true;
      readyBeforeStream = appStore.getState().ready;
      const text = many.map((a) => JSON.stringify(a) + "\n").join("") + `{"end":true,"total":900}\n`;
      return new Response(text, { headers: { "Content-Type": "application/x-ndjson; charset=utf-8" } });
    });
    const shell = bootShell().on("get_first_assets", ({ libraryId, count }) => (libraryId === 1 ? many.slice(0, count) : []));
    appStore.setState(initialAppData());
    await appStore.getState().boot();
    expect(streamAsked).toBe(true);
    expect(readyBeforeStream).toBe(true);
    expect(shell.named("get_first_assets")).toHaveLength(1);
    expect(appStore.getState().allAssets).toEqual(many);
    expect(appStore.getState().assets.slice(0, 2).map((a) => a.id)).toEqual(["r0000", "r0001"]);
    vi.unstubAllGlobals();
  });
});
