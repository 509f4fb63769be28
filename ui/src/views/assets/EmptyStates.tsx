// The first-run state (no library yet) and the empty-result state.
import { appStore, toastOnError } from "../../core/appStore";
import { kindLabel } from "../../core/vocab";
import mascotUrl from "../../assets/mascot.png";
import { useAddLibraryFromPicker } from "./pickFolder";
import { tagDisplayName } from "./Toolbar";

export function NoLibraryEmpty() {
  const [busy, choose] = useAddLibraryFromPicker();
  return (
    <div className="lib-empty shell">
      <img className="mascot" src={mascotUrl} alt="" width={220} height={220} draggable={false} />
      <h2>先添加一个素材文件夹吧</h2>
      <p>
        Corvane 只做<b>只读索引</b>：扫描后只在本地数据库记录文件信息，<b>不会修改、移动、删除或重命名</b>你的任何素材。
      </p>
      <button type="button" className="btn primary lg" disabled={busy} onClick={() => void choose()}>
        {busy ? "索引中…" : "选择素材文件夹"}
      </button>
      <div className="le-note">本地处理 · 不上传网络 · 原文件只读</div>
    </div>
  );
}

export function filterEmptyTexts(libraryEmpty: boolean, filterType: string): { title: string; text: string } {
  if (libraryEmpty)
    return { title: "素材库还是空的", text: "点右上角「扫描」重新读取本地素材，或点工具栏「导入」添加素材文件夹。" };
  if (filterType === "search")
    return {
      title: "没有找到匹配这个搜索条件的素材",
      text: "可能拼写不一致，或类型 / 标签条件太窄。可以清空条件重新搜索，或减少一个条件再试。",
    };
  if (filterType === "all") return { title: "还没有素材", text: "换一个关键词或筛选条件试试。" };
  return { title: "这个筛选下暂时没有素材", text: "换个筛选条件，或回到全部素材看看。" };
}

export function FilterEmpty() {
  const filter = appStore((s) => s.filter);
  const libraryEmpty = appStore((s) => s.allAssets.length === 0);
  const tags = appStore((s) => s.tags);
  const { title, text } = filterEmptyTexts(libraryEmpty, filter.type);
  const conditions: string[] = [];
  if (filter.type === "search") {
    if (filter.query) conditions.push(`关键词“${filter.query}”`);
    for (const k of filter.kinds ?? []) conditions.push(`类型：${kindLabel(k)}`);
    for (const id of filter.tagIds ?? []) conditions.push(`标签：${tagDisplayName(tags, id)}`);
  }
  const setFilter = appStore.getState().setFilter;
  return (
    <div className="lib-empty search-empty">
      <img className="mascot small" src={mascotUrl} alt="" width={140} height={140} draggable={false} />
      <h3>{title}</h3>
      {conditions.length ? (
        <div className="le-conds">
          <span className="le-conds-label">当前搜索条件</span>
          {conditions.map((c, i) => (
            <span key={i} className="le-cond">{c}</span>
          ))}
        </div>
      ) : null}
      <p>{text}</p>
      <div className="le-actions">
        {filter.type === "search" ? (
          <button type="button" className="btn" onClick={() => toastOnError(setFilter({ type: "search", query: "", kinds: [], tagIds: [] }))}>
            清空搜索条件
          </button>
        ) : null}
        <button type="button" className="btn primary" onClick={() => toastOnError(setFilter({ type: "all" }))}>
          回到全部素材
        </button>
      </div>
    </div>
  );
}
