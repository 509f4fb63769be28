// The native folder picker for choosing a library folder.
export async function pickLibraryFolder(): Promise<string | null> {
  const { open } = await import("../../dialog");
  const answer = await open({
    directory: true,
    multiple: false,
    title: "选择素材文件夹（只读索引，不会改动其中任何文件）",
  });
  return typeof answer === "string" ? answer : null;
}
