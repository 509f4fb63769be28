// Checks of the tag manager before anything reaches the backend.
import type { Tag } from "../../core/types";

export type RenameCheck =
  | { kind: "error"; message: string }
  | { kind: "unchanged" }
  | { kind: "confirm"; name: string };

export function checkRename(text: string, tag: Tag, tags: readonly Tag[]): RenameCheck {
  const name = text.trim();
  if (!name) return { kind: "error", message: "标签名不能为空" };
  if (name === tag.name) return { kind: "unchanged" };
  if (tags.some((t) => t.id !== tag.id && t.name === name))
    return { kind: "error", message: `已存在同名标签「${name}」，请换一个名称` };
  return { kind: "confirm", name };
}

export type CreateCheck = { kind: "nothing" } | { kind: "error"; message: string } | { kind: "create"; name: string };

export function checkNewTag(text: string, tags: readonly Tag[]): CreateCheck {
  const name = text.trim();
  if (!name) return { kind: "nothing" };
  if (name.includes(",")) return { kind: "error", message: "标签名不能包含逗号" };
  if (tags.some((t) => t.name === name)) return { kind: "error", message: `标签「${name}」已存在` };
  return { kind: "create", name };
}

export function deleteDetail(count: number): string {
  return count > 0
    ? `将从 ${count} 个素材上移除该标签，标签本身也会删除；此操作不可撤销。`
    : "该标签尚未关联任何素材；此操作不可撤销。";
}
