// The whole asset list streamed by the test bridge (GET /list) and the
// changed-rows command: the stream's lines joined are the query_assets reply
// byte for byte, on a library with tags, favourites and missing files; a bad
// library id ends the stream with the command's own error; get_assets_by_ids
// keeps the order of its ids and leaves out what is not listed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { addAndScan, makeLibrary, skipReason, startBridge } from "./support/harness.mjs";

const skip = skipReason() || false;
let bridge, lib, library, goneIds;

// The reply text of a command exactly as the bridge sent it, unwrapped.
async function rawReply(name, args) {
  const res = await fetch(`${bridge.base}/invoke/${name}`, {
    method: "POST",
    headers: { "X-Corvane-Token": bridge.token },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  const head = '{"ok":true,"value":';
  assert.ok(text.startsWith(head) && text.endsWith("}"), text.slice(0, 200));
  return text.slice(head.length, -1);
}

async function list(query) {
  const res = await fetch(`${bridge.base}/list?token=${encodeURIComponent(bridge.token)}${query}`);
  return { res, text: await res.text() };
}

before(async () => {
  if (skip) return;
  bridge = await startBridge();
  library = makeLibrary();
  lib = await addAndScan(bridge, library.root);
  const assets = await bridge.invoke("query_assets", { libraryId: lib.id, rules: null });
  const ids = assets.map((a) => a.id);
  const b = await bridge.invoke("create_tag", { name: "b-tag", color: "#ff0000" });
  const a = await bridge.invoke("create_tag", { name: "A-tag" });
  await bridge.invoke("set_asset_tags", { assetIds: ids.slice(0, 5), tagId: b.id, add: true });
  await bridge.invoke("set_asset_tags", { assetIds: ids.slice(3, 8), tagId: a.id, add: true });
  await bridge.invoke("set_favorite", { assetIds: ids.slice(2, 6), favorite: true });
  // Two files gone from the disk become missing rows, one of them tagged.
  const byId = new Map(assets.map((x) => [x.id, x]));
  goneIds = [ids[4], ids[10]];
  for (const id of goneIds) rmSync(path.join(library.root, byId.get(id).rel_path));
  await bridge.invoke("scan_library", { libraryId: lib.id });
});

after(async () => {
  if (bridge) await bridge.stop();
  if (library) rmSync(path.dirname(library.root), { recursive: true, force: true });
});

test("the streamed list joined is the query_assets reply byte for byte", { skip }, async () => {
  const whole = await rawReply("query_assets", { libraryId: lib.id, rules: null });
  const { res, text } = await list(`&libraryId=${lib.id}`);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get("content-type"), "application/x-ndjson; charset=utf-8");
  assert.equal(res.headers.get("transfer-encoding"), "chunked");
  assert.ok(text.endsWith("\n"));
  const lines = text.slice(0, -1).split("\n");
  const last = lines.pop();
  assert.equal(last, `{"end":true,"total":${lines.length}}`);
  assert.equal(lines.length, library.total - 2);
  assert.equal("[" + lines.join(",") + "]", whole);
  const parsed = JSON.parse(whole);
  assert.ok(parsed.some((x) => x.favorite) && parsed.some((x) => x.tags.length === 2));
});

test("a bad or missing library id ends the stream with the command's error", { skip }, async () => {
  for (const [query, args] of [
    ["", {}],
    ["&libraryId=abc", { libraryId: "abc" }],
    ["&libraryId=1.5", { libraryId: 1.5 }],
  ]) {
    const res = await fetch(`${bridge.base}/invoke/query_assets`, {
      method: "POST",
      headers: { "X-Corvane-Token": bridge.token },
      body: JSON.stringify(args),
    });
    const { ok, error } = await res.json();
    assert.equal(ok, false);
    const { text } = await list(query);
    assert.equal(text, JSON.stringify({ error }) + "\n", query);
  }
  const { text } = await list("&libraryId=999");
  assert.equal(text, '{"end":true,"total":0}\n');
  const refused = await fetch(`${bridge.base}/list?token=wrong&libraryId=${lib.id}`);
  assert.equal(refused.status, 403);
});

test("get_assets_by_ids answers present rows in the order asked, each once", { skip }, async () => {
  // Each record's text, from the stream (one line per record of query_assets).
  const { text: streamed } = await list(`&libraryId=${lib.id}`);
  const lines = streamed.split("\n").slice(0, -2);
  const ids = lines.map((l) => JSON.parse(l).id);
  const text = await rawReply("get_assets_by_ids", {
    libraryId: lib.id,
    ids: [ids[5], "no-such-id", ids[0], goneIds[0], ids[5], ids[2]],
  });
  assert.equal(text, "[" + [lines[5], lines[0], lines[2]].join(",") + "]");
  // Another library's rows and rows gone missing are left out.
  assert.equal(await rawReply("get_assets_by_ids", { libraryId: lib.id + 1, ids: [ids[0]] }), "[]");
  assert.equal(await rawReply("get_assets_by_ids", { libraryId: lib.id, ids: goneIds }), "[]");
  await assert.rejects(bridge.invoke("get_assets_by_ids", { libraryId: lib.id, ids: "x" }), /ids/);
  await assert.rejects(bridge.invoke("get_assets_by_ids", { ids: [] }), /libraryId/);
});
