// The native folder picker for choosing a library folder, and the one flow
// that adds the chosen folder as a library and scans it.
import { useState } from "react";
import { appStore } from "../../core/appStore";
import { errorText } from "../../shell";

export async function pickLibraryFolder(): Promise<string | null> {
  const { open } = await import("../../dialog");
  const answer = await open({
    directory: true,
    multiple: false,
    title: "选择素材文件夹（只读索引，不会改动其中任何文件）",
  });
  return typeof answer === "string" ? answer : null;
}

/**
 * Picks a folder and adds it as a library, showing a failure as a toast.
 * Returns whether it is running and the action that starts it.
 */
export function useAddLibraryFromPicker(): [boolean, () => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const path = await pickLibraryFolder();
      if (path) await appStore.getState().addLibraryAndScan(path);
    } catch (e) {
      appStore.getState().showToast(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}
