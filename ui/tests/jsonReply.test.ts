import { describe, expect, it } from "vitest";
import { parseJsonYielding } from "../src/jsonReply";
import { bridgeTransport } from "../src/shell";

// Forces the sliced path on small texts: every text counts as large, and a
// step of a few characters puts element cuts everywhere.
const sliced = (text: string, step: number) => parseJsonYielding(text, 0, step);

const tricky = [
  { id: "a", name: 'quote " and \\ backslash', tags: [{ id: "t", name: "},{]" }] },
  { id: "b", name: "ends in backslash \\", n: -1.5e3, nested: [[1, [2]], { x: { y: [] } }] },
  { id: "c", name: "逗号，中文 and \u2028 \\\" mixed", empty: {}, nil: null, yes: true },
  "plain string, with a comma",
  42,
  [],
];

describe("sliced reply decoding", () => {
  it.each([1, 3, 7, 64, 1 << 16])("equals JSON.parse with cuts every %i characters", async (step) => {
    const text = JSON.stringify(tricky, null, step % 2 ? 1 : 0);
    await expect(sliced(text, step)).resolves.toEqual(JSON.parse(text));
  });

  it.each([
    ["[]", []],
    [" [ ] ", []],
    ["[1]", [1]],
    ['{"a":[1,2]}', { a: [1, 2] }],
  ])("decodes %s like JSON.parse", async (text, want) => {
    await expect(sliced(text, 2)).resolves.toEqual(want);
  });

  it.each(["[1,2", "[1,2,]", "[1,2] x", '["open', "[1,,2]"])("rejects %s as JSON.parse does", async (text) => {
    expect(() => JSON.parse(text)).toThrow();
    await expect(sliced(text, 2)).rejects.toBeInstanceOf(SyntaxError);
  });

  it("unwraps a large bridge reply through the sliced decoder", async () => {
    const rows = Array.from({ length: 20000 }, (_, i) => ({ id: `id-${i}`, name: `名字 "${i}" \\`, tags: [{ id: "t" }] }));
    const fetchFn = (async () => new Response(JSON.stringify({ ok: true, value: rows }))) as unknown as typeof fetch;
    await expect(bridgeTransport("T", fetchFn).invoke("query_assets", {})).resolves.toEqual(rows);
  });
});
