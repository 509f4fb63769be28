// Tags and smart folders: creating, renaming and deleting them, and adding or
// removing a tag on assets (with its undo).
import { api } from "../api";
import { errorText } from "../../shell";
import { positionsOf } from "../sharing";
import type { Change, StoreContext } from "./context";
import type { TagsActions, UndoAction } from "./state";
import type { Asset, SmartFolder, Tag } from "../types";

/** A smart folder change touches the smart-folder list alone. */
const SMART_FOLDERS: Change = { ids: [], smartFolders: true };

function hasTag(a: Asset | undefined, tagId: string): boolean {
  return !!a && (a.tags ?? []).some((t) => t.id === tagId);
}

/** A tag name as the backend compares them: ASCII letters without regard to case. */
const nocase = (name: string) => name.replace(/[A-Z]+/g, (s) => s.toLowerCase());
/** A UTF-16 unit ranked so that unit order is code point order (the order of the UTF-8 bytes). */
const pointRank = (u: number) => (u < 0xd800 ? u : u >= 0xe000 ? u - 0x800 : u + 0x2000);

/** The backend's order of an asset's tags: names as above, a prefix first, equal names by id. */
export function tagBefore(a: Pick<Tag, "id" | "name">, b: Pick<Tag, "id" | "name">): boolean {
  const x = nocase(a.name);
  const y = nocase(b.name);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) {
    const u = x.charCodeAt(i);
    const v = y.charCodeAt(i);
    if (u !== v) return pointRank(u) < pointRank(v);
  }
  if (x.length !== y.length) return x.length < y.length;
  return a.id < b.id;
}

/** The edit that adds the tag to a record (or removes it), in the backend's order of tags. */
function tagEdit(tag: Tag, add: boolean): (a: Asset) => Asset | null {
  return (a) => {
    if (hasTag(a, tag.id) === add) return null;
    const tags = a.tags ?? [];
    if (!add) return { ...a, tags: tags.filter((t) => t.id !== tag.id) };
    const link: Tag = { id: tag.id, name: tag.name, color: tag.color ?? null, count: 0 };
    const at = tags.findIndex((t) => tagBefore(link, t));
    const next = tags.slice();
    next.splice(at < 0 ? tags.length : at, 0, link);
    return { ...a, tags: next };
  };
}

/** The edit that puts `real` in the place of the tag shown until it was created. */
function swapEdit(shown: Tag, real: Tag): (a: Asset) => Asset | null {
  const drop = tagEdit(shown, false);
  const add = tagEdit(real, true);
  return (a) => {
    const without = drop(a);
    return without && add(without);
  };
}

/** Id of a tag shown on assets while the backend creates it; no tag has one like it. */
const newTagId = (name: string) => "\u0000" + name;

export function tagsSlice({ set, get, settle, reloadAfterChange, showEdit }: StoreContext): TagsActions {
  /**
   * Ids whose tag state an add (or removal) actually changes, so that the undo
   * touches only those. Assets not in the loaded list count as changed.
   */
  const carriersOf = (tagId: string): string[] => get().allAssets.filter((a) => hasTag(a, tagId)).map((a) => a.id);

  /**
   * The tag added to (or removed from) the ids, shown at once, then the
   * command; when it fails the records are put back as they were and the
   * failure goes on to the caller.
   */
  const shownFirst = async (tag: Tag, ids: string[], add: boolean, command: () => Promise<unknown>) => {
    const putBack = showEdit(ids, tagEdit(tag, add));
    try {
      await command();
    } catch (e) {
      putBack();
      throw e;
    }
  };

  /** The tag's change shown and sent, then the rows and tags read again and the message shown. */
  const applyTag = async (tag: Tag, ids: string[], add: boolean, success: string, undo?: UndoAction) => {
    await shownFirst(tag, ids, add, () => api.setAssetTags(ids, tag.id, add));
    await settle(success, undo, { ids, tags: true });
  };

  const changedByTag = (ids: string[], tagId: string, add: boolean): string[] => {
    const all = get().allAssets;
    const at = positionsOf(all, ids);
    return ids.filter((id) => {
      const i = at.get(id);
      const a = i === undefined ? undefined : all[i];
      if (!a) return true;
      return add ? !hasTag(a, tagId) : hasTag(a, tagId);
    });
  };

  /**
   * A tag not yet made, shown on the ids at once under its name, then
   * created and added; answers the created tag. A failed creation puts the
   * records back and goes to `createFailed` (answering null), or else on to
   * the caller; a failing add puts the records back, reads the tags again
   * (the new one stays) and goes on to the caller.
   */
  const createShown = async (name: string, ids: string[], createFailed?: (e: unknown) => void): Promise<Tag | null> => {
    const shown: Tag = { id: newTagId(name), name, color: null, count: 0 };
    const putBack = showEdit(ids, tagEdit(shown, true));
    let created: Tag;
    try {
      created = await api.createTag(name, null);
    } catch (e) {
      putBack();
      if (!createFailed) throw e;
      createFailed(e);
      return null;
    }
    const unswap = showEdit(ids, swapEdit(shown, created));
    try {
      await api.setAssetTags(ids, created.id, true);
    } catch (e) {
      unswap();
      putBack();
      await reloadAfterChange({ ids: [], tags: true });
      throw e;
    }
    return created;
  };

  /** Undo of an add: the tag taken off the ids that did not carry it. */
  const undoAdd = (tag: Tag, changed: string[], text: string): UndoAction => ({
    label: "撤销",
    run: async () => {
      if (changed.length) await shownFirst(tag, changed, false, () => api.setAssetTags(changed, tag.id, false));
      await settle(text, undefined, { ids: changed, tags: true });
    },
  });

  return {
    async addTagToAssets(rawName, ids) {
      const name = rawName.trim();
      if (!name || ids.length === 0) return;
      const known = get().tags.find((t) => t.name === name);
      let tag: Tag;
      let changed: string[];
      if (known) {
        tag = known;
        changed = changedByTag(ids, tag.id, true);
        await shownFirst(tag, ids, true, () => api.setAssetTags(ids, known.id, true));
      } else {
        tag = (await createShown(name, ids))!;
        changed = [...ids];
      }
      await settle(
        `已为 ${ids.length} 个素材添加标签「${name}」`,
        undoAdd(tag, changed, `已撤销：移除了刚添加的标签「${name}」`),
        { ids, tags: true },
      );
    },

    async removeTagFromAssets(tagId, ids) {
      const tag = get().tags.find((t) => t.id === tagId);
      const changed = changedByTag(ids, tagId, false);
      if (!tag) {
        await api.setAssetTags(ids, tagId, false);
        await settle(null, undefined, { ids, tags: true });
        return;
      }
      const name = tag.name;
      await applyTag(tag, ids, false, `已从 ${ids.length} 个素材移除标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await shownFirst(tag, changed, true, () => api.setAssetTags(changed, tagId, true));
          await settle(`已撤销：恢复了标签「${name}」`, undefined, { ids: changed, tags: true });
        },
      });
    },

    async batchSetTag(tagId, ids, add) {
      const tag = get().tags.find((t) => t.id === tagId);
      if (!tag || ids.length === 0) return;
      const name = tag.name;
      const changed = changedByTag(ids, tagId, add);
      await applyTag(tag, ids, add, `已为 ${ids.length} 个素材${add ? "添加" : "移除"}标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await shownFirst(tag, changed, !add, () => api.setAssetTags(changed, tagId, !add));
          await settle(`已撤销：${add ? "移除" : "恢复"}了标签「${name}」`, undefined, { ids: changed, tags: true });
        },
      });
    },

    async batchAddNewTag(rawName, ids) {
      const name = rawName.trim();
      if (!name) return false;
      if (ids.length === 0) return (await get().createTag(name)) !== null;
      const created = await createShown(name, ids, (e) => get().showToast(errorText(e)));
      if (!created) return false;
      const shownName = created.name;
      await settle(
        `已为 ${ids.length} 个素材添加标签「${shownName}」`,
        undoAdd(created, [...ids], `已撤销：移除了标签「${shownName}」`),
        { ids, tags: true },
      );
      return true;
    },

    async createTag(rawName) {
      const name = rawName.trim();
      if (!name) return null;
      let created: Tag;
      try {
        created = await api.createTag(name, null);
      } catch (e) {
        get().showToast(errorText(e));
        return null;
      }
      const failed = await reloadAfterChange({ ids: [], tags: true });
      if (failed !== null) get().showToast(failed);
      return get().tags.find((t) => t.name === name) ?? created;
    },

    async renameTag(tagId, rawName) {
      const name = rawName.trim();
      if (!name) {
        get().showToast("标签名不能为空");
        return false;
      }
      const old = get().tags.find((t) => t.id === tagId);
      if (old && old.name === name) return true;
      const carriers = carriersOf(tagId);
      try {
        await api.renameTag(tagId, name);
      } catch (e) {
        get().showToast(errorText(e));
        return false;
      }
      const f = get().filter;
      if (old && f.type === "tag" && f.tagName === old.name) set({ filter: { type: "tag", tagName: name } });
      await settle(`标签已重命名为「${name}」`, undefined, { ids: carriers, tags: true });
      return true;
    },

    async deleteTag(tagId) {
      const tag = get().tags.find((t) => t.id === tagId);
      const carriers = carriersOf(tagId);
      try {
        await api.deleteTag(tagId);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const f = get().filter;
      if (tag && f.type === "tag" && f.tagName === tag.name) set({ filter: { type: "all" } });
      await settle(tag ? `已删除标签「${tag.name}」，并从 ${tag.count} 个素材上移除` : "标签已删除", undefined, {
        ids: carriers,
        tags: true,
      });
    },

    async saveSmartFolder(id, name, rulesJson, enabled) {
      let saved: SmartFolder;
      try {
        saved = await api.saveSmartFolder(id, name, rulesJson, enabled);
      } catch (e) {
        get().showToast(errorText(e));
        return null;
      }
      await settle(null, undefined, SMART_FOLDERS);
      return saved;
    },

    async toggleSmartFolder(id, enabled) {
      let reply: SmartFolder | null = null;
      try {
        reply = await api.setSmartFolderEnabled(id, enabled);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const name = reply?.name ?? get().smartFolders.find((s) => s.id === id)?.name ?? "";
      await settle(
        enabled ? `已启用智能文件夹「${name}」，规则实时生效` : `已停用智能文件夹「${name}」，不会再参与筛选`,
        undefined,
        SMART_FOLDERS,
      );
    },

    async deleteSmartFolder(id) {
      const sf = get().smartFolders.find((s) => s.id === id);
      try {
        await api.deleteSmartFolder(id);
      } catch (e) {
        get().showToast(errorText(e));
        return;
      }
      const f = get().filter;
      if (f.type === "smart" && f.smartId === id) set({ filter: { type: "all" } });
      await settle(sf ? `已删除智能文件夹「${sf.name}」` : "智能文件夹已删除", undefined, SMART_FOLDERS);
    },
  };
}
