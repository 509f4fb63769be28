// The docked panel while no asset is shown.
import { IconFrame } from "../../app/icons";

const KEYS: [string, string][] = [
  ["预览 / 灯箱", "空格"],
  ["在网格中移动选中", "← ↑ ↓ →"],
  ["标记待删除（只标记）", "Delete"],
  ["关闭预览 / 取消选中", "Esc"],
];

export function DetailEmpty() {
  return (
    <aside className="detail-panel empty">
      <span className="de-icon">
        <IconFrame size={30} />
      </span>
      <div className="de-title">选中素材查看详情</div>
      <div className="de-text">大预览、标签、评分、注释与主色板会显示在这里。</div>
      <dl className="de-keys">
        {KEYS.map(([what, key]) => (
          <div key={what} className="de-key-row">
            <dt>{what}</dt>
            <dd>
              <kbd>{key}</kbd>
            </dd>
          </div>
        ))}
      </dl>
    </aside>
  );
}
