import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { appStore, initialAppData } from "../src/core/appStore";
import { runBootSequence } from "../src/app/boot";
import { updateStore } from "../src/app/updateStore";
import { ErrorBoundary, BOUNDARY_MARKER } from "../src/app/ErrorBoundary";
import { FakeShell } from "./fakeShell";
import { library } from "./fixtures";

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell().install();
  appStore.setState(initialAppData());
  updateStore.setState({ open: false, hasUpdate: false, latest: null });
});
afterEach(() => cleanup());

const traces = () => shell.named("ui_trace").map((c) => String(c.args.msg).replace(/^\[[^\]]+\] /, ""));

describe("boot sequence", () => {
  it("a failing boot shows its toast and still runs the later steps", async () => {
    shell.on("app_info", () => Promise.reject("failed to open local sqlite"));
    shell.on("update_last_check", () => ({ has_update: true, latest: "0.3.0" }));
    shell.on("cli_args", () => ["corvane", "--x"]);
    await runBootSequence();
    expect(appStore.getState().ready).toBe(false);
    expect(appStore.getState().toast).toBe("初始化失败：failed to open local sqlite");
    expect(shell.named("boot_report")).toHaveLength(1);
    expect(updateStore.getState()).toMatchObject({ hasUpdate: true, latest: "0.3.0" });
    expect(traces()).toEqual(["boot:start", "boot:fail failed to open local sqlite", "bootReport:done", "cliArgs:corvane,--x"]);
  });

  it("traces the loaded state on success", async () => {
    shell.on("app_info", () => ({ db_path: "/d/db", data_dir: "/d" }));
    shell.on("list_libraries", () => [library(3, { name: "图库", asset_count: 2, active: true })]);
    shell.on("query_assets", () => []);
    await runBootSequence();
    expect(traces()[1]).toBe("boot:ok libraries=图库(2) active=3 assets=0 folders=0");
    expect(appStore.getState().ready).toBe(true);
  });
});

describe("error boundary", () => {
  it("replaces the page with the message and reports it with its marker", () => {
    const Boom = () => {
      throw new Error("render broke");
    };
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Boom />
      </ErrorBoundary>,
    );
    quiet.mockRestore();
    expect(screen.getByRole("alert").textContent).toMatch(/^render broke\n\n/);
    expect(shell.named("log_client_error")[0].args.message).toBe(BOUNDARY_MARKER + "render broke");
  });
});
