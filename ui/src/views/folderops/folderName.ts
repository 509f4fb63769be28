// The page's own check of a folder name, before the backend is asked, and the
// folder lists the folder dialog works from.
import type { FolderInfo } from "../../core/types";

/** The longest folder name the page accepts, in UTF-16 code units. */
export const FOLDER_NAME_MAX = 120;

export const FORBIDDEN_FOLDER_CHARS = ["/", "\\", ":", "*", "?", '"', "<", ">", "|"] as const;

/** The first problem of a folder name, or null when it passes. */
export function checkFolderName(name: string, siblings: readonly string[]): string | null {
  const n = name.trim();
  if (!n) return "文件夹名不能为空";
  if (n.length > FOLDER_NAME_MAX) return `文件夹名太长（最多 ${FOLDER_NAME_MAX} 个字符）`;
  if (n.startsWith(".")) return "文件夹名不能以 . 开头";
  for (const ch of n) {
    if ((FORBIDDEN_FOLDER_CHARS as readonly string[]).includes(ch)) return `文件夹名不能包含字符 ${ch}`;
  }
  for (let i = 0; i < n.length; i++) if (n.charCodeAt(i) < 32) return "文件夹名不能包含控制字符";
  if (siblings.includes(n)) return `「${n}」已存在，请换一个名字`;
  return null;
}

export const parentRel = (rel: string): string => {
  const cut = rel.lastIndexOf("/");
  return cut < 0 ? "" : rel.slice(0, cut);
};

export const lastName = (rel: string): string => rel.slice(rel.lastIndexOf("/") + 1);

/** Names of the folders directly inside `parent` ("" for the library root). */
export function siblingNames(folders: readonly FolderInfo[], parent: string): string[] {
  const out: string[] = [];
  for (const f of folders) {
    if (parent === "") {
      if (f.depth === 1) out.push(f.name || lastName(f.rel_path));
    } else if (f.rel_path.startsWith(parent + "/") && !f.rel_path.slice(parent.length + 1).includes("/")) {
      out.push(f.name || lastName(f.rel_path));
    }
  }
  return out;
}

/** Folders a folder may move under: all but itself and what lies inside it, in list order. */
export function moveTargets(folders: readonly FolderInfo[], moving: string): FolderInfo[] {
  return folders.filter((f) => f.rel_path !== moving && !f.rel_path.startsWith(moving + "/"));
}
