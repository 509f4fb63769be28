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

/** A tag name as the backend orders an asset's tags: ASCII letters without regard to case. */
const nocase = (name: string) => name.replace(/[A-Z]+/g, (s) => s.toLowerCase());

/** The edit that adds the tag to a record (or removes it), in the backend's order of tags. */
function tagEdit(tag: Tag, add: boolean): (a: Asset) => Asset | null {
  const key = nocase(tag.name);
  return (a) => {
    if (hasTag(a, tag.id) === add) return null;
    const tags = a.tags ?? [];
    if (!add) return { ...a, tags: tags.filter((t) => t.id !== tag.id) };
    const at = tags.findIndex((t) => nocase(t.name) > key);
    const link: Tag = { id: tag.id, name: tag.name, color: tag.color ?? null, count: 0 };
    const next = tags.slice();
    next.splice(at < 0 ? tags.length : at, 0, link);
    return { ...a, tags: next };
  };
}

export function tagsSlice({ set, get, settle, reloadAfterChange, showEdit }: StoreContext): TagsActions {
  /**
   * Ids whose tag state an add (or removal) actually changes, so that the undo
   * touches only those. Assets not in the loaded list count as changed.
   */
  const carriersOf = (tagId: string): string[] => get().allAssets.filter((a) => hasTag(a, tagId)).map((a) => a.id);

  /** The tag added to (or removed from) the ids, shown at once, then the rows and tags read again. */
  const applyTag = async (tag: Tag, ids: string[], add: boolean, success: string, undo?: UndoAction) => {
    showEdit(ids, tagEdit(tag, add));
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

  return {
    async addTagToAssets(rawName, ids) {
      const name = rawName.trim();
      if (!name || ids.length === 0) return;
      let tag = get().tags.find((t) => t.name === name);
      let changed: string[];
      if (!tag) {
        tag = await api.createTag(name, null);
        changed = [...ids];
      } else {
        changed = changedByTag(ids, tag.id, true);
      }
      const added = tag;
      await api.setAssetTags(ids, added.id, true);
      await applyTag(added, ids, true, `已为 ${ids.length} 个素材添加标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, added.id, false);
          await applyTag(added, changed, false, `已撤销：移除了刚添加的标签「${name}」`);
        },
      });
    },

    async removeTagFromAssets(tagId, ids) {
      const tag = get().tags.find((t) => t.id === tagId);
      const changed = changedByTag(ids, tagId, false);
      await api.setAssetTags(ids, tagId, false);
      if (!tag) {
        await settle(null, undefined, { ids, tags: true });
        return;
      }
      const name = tag.name;
      await applyTag(tag, ids, false, `已从 ${ids.length} 个素材移除标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, tagId, true);
          await applyTag(tag, changed, true, `已撤销：恢复了标签「${name}」`);
        },
      });
    },

    async batchSetTag(tagId, ids, add) {
      const tag = get().tags.find((t) => t.id === tagId);
      if (!tag || ids.length === 0) return;
      const name = tag.name;
      const changed = changedByTag(ids, tagId, add);
      await api.setAssetTags(ids, tagId, add);
      await applyTag(tag, ids, add, `已为 ${ids.length} 个素材${add ? "添加" : "移除"}标签「${name}」`, {
        label: "撤销",
        run: async () => {
          if (changed.length) await api.setAssetTags(changed, tagId, !add);
          await applyTag(tag, changed, !add, `已撤销：${add ? "移除" : "恢复"}了标签「${name}」`);
        },
      });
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
