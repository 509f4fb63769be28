import { describe, expect, it, vi } from "vitest";
import { bridgeTransport, webkitTransport } from "../src/shell";

describe("native window transport", () => {
  it("posts {cmd, args}, parses the JSON reply text and rejects with the raw error text", async () => {
    const postMessage = vi.fn(async (msg: { cmd: string }) => {
      if (msg.cmd === "bad") throw new Error("素材不存在");
      return JSON.stringify({ ok: 1 });
    });
    const win = { __CORVANE__: { assetBase: "http://127.0.0.1:9/asset?token=T&path=" } } as unknown as Window;
    const t = webkitTransport({ postMessage }, win);
    await expect(t.invoke("app_info", { a: 1 })).resolves.toEqual({ ok: 1 });
    expect(postMessage).toHaveBeenCalledWith({ cmd: "app_info", args: { a: 1 } });
    await expect(t.invoke("bad", {})).rejects.toBe("素材不存在");
    expect(t.convertFileSrc("/a b/#1.png")).toBe("http://127.0.0.1:9/asset?token=T&path=%2Fa%20b%2F%231.png");
  });

  it("delivers events pushed through window.__corvaneEvent until unlistened", () => {
    const win = {} as Window;
    const t = webkitTransport({ postMessage: async () => "null" }, win);
    const seen: unknown[] = [];
    const off = t.listen("update-done", (p) => seen.push(p));
    win.__corvaneEvent!("update-done", { ok: true });
    win.__corvaneEvent!("other", 1);
    off();
    win.__corvaneEvent!("update-done", { ok: false });
    expect(seen).toEqual([{ ok: true }]);
  });
});

describe("test bridge transport", () => {
  it("posts to /invoke/NAME with the token and unwraps {ok, value} / {ok:false, error}", async () => {
    const fetchFn = vi.fn(async (url: string, init: RequestInit) => {
      const body = url.endsWith("/fail")
        ? { ok: false, error: "failed to open local sqlite" }
        : { ok: true, value: JSON.parse(String(init.body)) };
      return new Response(JSON.stringify(body));
    }) as unknown as typeof fetch;
    const t = bridgeTransport("TOK", fetchFn);
    await expect(t.invoke("echo", { x: 1 })).resolves.toEqual({ x: 1 });
    const [url, init] = (fetchFn as unknown as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(url).toBe("/invoke/echo");
    expect(init.headers).toMatchObject({ "X-Corvane-Token": "TOK", "Content-Type": "application/json" });
    await expect(t.invoke("fail", {})).rejects.toBe("failed to open local sqlite");
    expect(t.convertFileSrc("/x/y.jpg")).toBe("/asset?token=TOK&path=%2Fx%2Fy.jpg");
  });
});
