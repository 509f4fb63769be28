// The native folder picker for the diagnostics export.
/** The chosen folder, or null when the picker was cancelled or failed. */
export async function pickExportFolder(): Promise<string | null> {
  try {
    const { open } = await import("../../dialog");
    const answer = await open({ directory: true, multiple: false, title: "选择诊断包导出到的文件夹（日志 + 版本信息）" });
    return typeof answer === "string" && answer ? answer : null;
  } catch (e) {
    // Reported to the user like a cancel; the console keeps the reason.
    console.warn("[corvane] folder picker unavailable:", e);
    return null;
  }
}
