// The boot sequence, run once when the root first mounts.
import { api } from "../core/api";
import { appStore } from "../core/appStore";
import { trace } from "../core/trace";
import { errorText } from "../shell";
import { loadSelftestModule, loadStatesModule, runCliAutomation } from "./slots";
import { updateStore } from "./updateStore";

export function bootSummary(): string {
  const s = appStore.getState();
  const libs = s.libraries.length ? s.libraries.map((l) => `${l.name}(${l.asset_count})`).join("|") : "none";
  return `boot:ok libraries=${libs} active=${s.activeLibId ?? "-"} assets=${s.allAssets.length} folders=${s.folders.length}`;
}

export async function runBootSequence(): Promise<void> {
  trace("boot:start");
  try {
    await appStore.getState().boot();
    trace(bootSummary());
  } catch (e) {
    const msg = errorText(e);
    trace(`boot:fail ${msg}`);
    appStore.getState().showToast(`初始化失败：${msg}`);
  }
  try {
    await api.bootReport();
  } catch {
    // ignored
  }
  try {
    const last = await api.updateLastCheck();
    if (last && last.has_update && last.latest) updateStore.getState().setAvailable(last.latest);
  } catch {
    // ignored
  }
  trace("bootReport:done");
  try {
    await runCliAutomation();
  } catch (e) {
    console.warn("[corvane] automation failed:", e);
  }
  try {
    const args = await api.cliArgs();
    const list = Array.isArray(args) ? args : [];
    trace(`cliArgs:${list.join(",")}`);
    if (list.includes("--ui-selftest")) {
      const m = await loadSelftestModule();
      trace("selftest:import-ok");
      await m.runUiSelftest();
    }
    const shot = list.find((a) => a.startsWith("--ui-shot="));
    if (shot !== undefined) {
      const m = await loadStatesModule();
      await m.showState(shot.slice("--ui-shot=".length));
    }
  } catch (e) {
    trace(`selftest:error ${errorText(e)}`);
    console.error("[corvane] selftest:error", e);
  }
}
