// Records exchanged with the backend, in the shape of its JSON replies
// (snake_case members). Replies may carry more members than listed here.

export type Kind =
  | "image" | "video" | "audio" | "pdf" | "doc" | "code"
  | "archive" | "font" | "psd" | "raw" | "other";

export interface Tag {
  id: string;
  name: string;
  color?: string | null;
  count: number;
}

export interface Asset {
  id: string;
  library_id: number;
  rel_path: string;
  name: string;
  ext: string;
  kind: string;
  size: number;
  mtime: number;
  ctime: number;
  width: number | null;
  height: number | null;
  duration_ms: number | null;
  favorite: boolean;
  missing: boolean;
  created_at: number;
  tags: Tag[];
  color: string | null;
  color_family: string | null;
}

export interface Library {
  id: number;
  path: string;
  name: string;
  added_at: number;
  last_scanned_at: number | null;
  active: boolean;
  asset_count: number;
}

export interface SmartFolder {
  id: string;
  name: string;
  icon: string | null;
  rules_json: string;
  enabled: boolean;
  created_at: number;
  updated_at: number;
}

export interface SearchResult {
  assets: Asset[];
  total: number;
  elapsed_ms: number;
  elapsed_us: number;
  query: string;
  kinds: string[];
  tag_ids: string[];
}

export interface ScanResult {
  total: number;
  added: number;
  updated: number;
  unchanged: number;
  moved: number;
  missing: number;
  by_kind: Record<string, number>;
}

export interface FolderInfo {
  rel_path: string;
  name: string;
  depth: number;
  has_children: boolean;
}

export interface CanvasNodeState {
  node_key: string;
  x: number | null;
  y: number | null;
  collapsed: boolean;
}

export interface NodePosUpdate {
  node_key: string;
  x: number;
  y: number;
}

export interface DupGroup {
  hash: string;
  size: number;
  count: number;
  wasted: number;
  items: Asset[];
}

export interface DuplicatesReport {
  library_id: number;
  candidate_files: number;
  group_count: number;
  duplicate_files: number;
  total_wasted: number;
  elapsed_ms: number;
  groups: DupGroup[];
}

export interface AppInfo {
  db_path: string;
  data_dir: string;
  [key: string]: unknown;
}

export interface CleanupItem {
  asset_id: string;
  name: string;
  rel_path: string;
  size: number;
}

export interface CleanupPlan {
  policy: string;
  policy_label: string;
  total_groups: number;
  selected_groups: number;
  keep_count: number;
  remove_count: number;
  freed_bytes: number;
  elapsed_ms: number;
  items: CleanupItem[];
  groups: unknown[];
  precheck: {
    ok: boolean;
    needed_bytes: number;
    free_bytes: number;
    same_volume: boolean;
    trash_root: string;
    checks: { id: string; ok: boolean; label: string; detail: string }[];
  };
}

export interface CleanupOutcome {
  ok: boolean;
  moved?: number;
  freed_bytes?: number;
  elapsed_ms?: number;
  batch_id?: string;
  trash_dir?: string;
  items?: CleanupItem[];
  stage?: string;
  error?: string | null;
  rolled_back?: boolean;
  precheck?: unknown;
}

export interface CleanupBatch {
  batch_id: string;
  created_at: string | number;
  policy_label: string;
  moved: number;
  total_bytes: number;
  restored: boolean;
  restored_at: string | number | null;
  // Set on a batch folder whose manifest cannot be read: its files stay in
  // the safe trash, but the batch cannot be restored.
  manifest_damaged?: boolean;
}

export interface RestoreOutcome {
  ok: boolean;
  restored?: number;
  verified?: number;
  error?: string | null;
}

export interface ExportResult {
  ok?: boolean;
  package: string;
  files_count: number;
  zip_bytes?: number;
  [key: string]: unknown;
}

export interface TrashReply {
  items: { id: string; name: string; to: string }[];
  moved: number;
  skipped: unknown[];
  trash_dir: string;
}

export interface MoveAssetsReply {
  moved: { action: string; from: string; id: string; name: string; rel_path: string }[];
  skipped: { id: string; name?: string; reason: string }[];
  ok?: boolean;
  target?: string;
}

export interface ImportReply {
  items: { action: string; rel_path: string; name: string; src: string }[];
  skipped: { name?: string; reason: string; src: string }[];
  cancelled: boolean;
  scan?: { added?: number; missing?: number; moved?: number; total?: number; error?: string };
  ok?: boolean;
}

export interface FolderOpReply {
  rel_path: string;
  assets?: number;
  [key: string]: unknown;
}

export interface RenameAssetReply {
  rel_path: string;
  unchanged?: boolean;
  [key: string]: unknown;
}

export interface UpdateCheckResult {
  asset: { format: string; sha256: string; size: number; url: string } | null;
  checked_at: number;
  current: string;
  error: string | null;
  from_cache: boolean;
  has_update: boolean;
  latest: string | null;
  newer: boolean;
  notes: string[] | null;
  platform: string;
  released: string | null;
}

export interface Downloaded {
  path: string;
  sha256: string;
  size: number;
  version: string;
  format: string;
}

export type SortField = "mtime" | "name" | "size" | "kind";
export type SortDir = "asc" | "desc";
export interface Sort {
  field: SortField;
  dir: SortDir;
}

export type Filter =
  | { type: "all" }
  | { type: "favorite" }
  | { type: "kind"; kind: string }
  | { type: "folder"; path: string }
  | { type: "tag"; tagName: string }
  | { type: "color"; family: string }
  | { type: "smart"; smartId: string }
  | { type: "search"; query: string; kinds: string[]; tagIds: string[] };
