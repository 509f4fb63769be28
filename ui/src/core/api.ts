// Typed client of the backend: one method per command, arguments positional
// and sent as camelCase members. No retries, caching or reply conversion; a
// failing command rejects with its error text (see shell.ts).
import { invoke } from "../shell";
import type {
  AppInfo, Asset, CanvasNodeState, CleanupBatch, CleanupOutcome, CleanupPlan, Downloaded,
  DuplicatesReport, ExportResult, FolderInfo, FolderOpReply, ImportReply, Library,
  MoveAssetsReply, NodePosUpdate, RenameAssetReply, RestoreOutcome, ScanResult, SearchResult,
  SmartFolder, Sort, Tag, TrashReply, UpdateCheckResult,
} from "./types";

type Json = unknown;
const call = <T>(name: string, args: Record<string, unknown> = {}) => invoke<T>(name, args);

export const api = {
  appInfo: () => call<AppInfo>("app_info"),
  cliArgs: () => call<string[]>("cli_args"),
  listLibraries: () => call<Library[]>("list_libraries"),
  addLibrary: (path: string) => call<Library>("add_library", { path }),
  setActiveLibrary: (libraryId: number) => call<null>("set_active_library", { libraryId }),
  scanLibrary: (libraryId: number) => call<ScanResult>("scan_library", { libraryId }),
  queryAssets: (libraryId: number, rules: Json | null) =>
    call<Asset[]>("query_assets", { libraryId, rules: rules ?? null }),
  searchAssets: (libraryId: number, query: string, kinds: string[], tagIds: string[], sort: Sort) =>
    call<SearchResult>("search_assets", { libraryId, query, kinds, tagIds, sort }),
  ensureVideoDurations: (libraryId: number) => call<number>("ensure_video_durations", { libraryId }),
  findDuplicates: (libraryId: number) => call<DuplicatesReport>("find_duplicates", { libraryId }),
  trashAssets: (assetIds: string[]) => call<TrashReply>("trash_assets", { assetIds }),
  ensureAssetColors: (libraryId: number) => call<number>("ensure_asset_colors", { libraryId }),
  bootReport: () => call<{ startup_ms: number }>("boot_report"),
  logClientError: (message: string, stack: string) => call<null>("log_client_error", { message, stack }),
  uiSelftestReport: (result: Json) => call<null>("ui_selftest_report", { result }),
  getAsset: (assetId: string) => call<Asset>("get_asset", { assetId }),
  listTags: (libraryId: number) => call<Tag[]>("list_tags", { libraryId }),
  createTag: (name: string, color?: string | null) => call<Tag>("create_tag", { name, color: color ?? null }),
  renameTag: (tagId: string, name: string) => call<Tag>("rename_tag", { tagId, name }),
  deleteTag: (tagId: string) => call<null>("delete_tag", { tagId }),
  setAssetTags: (assetIds: string[], tagId: string, add: boolean) =>
    call<null>("set_asset_tags", { assetIds, tagId, add }),
  setFavorite: (assetIds: string[], favorite: boolean) => call<null>("set_favorite", { assetIds, favorite }),
  listSmartFolders: () => call<SmartFolder[]>("list_smart_folders"),
  saveSmartFolder: (id: string | null, name: string, rulesJson: string, enabled?: boolean | null) =>
    call<SmartFolder>("save_smart_folder", { id: id ?? null, name, rulesJson, enabled: enabled ?? null }),
  setSmartFolderEnabled: (id: string, enabled: boolean) =>
    call<SmartFolder>("set_smart_folder_enabled", { id, enabled }),
  deleteSmartFolder: (id: string) => call<null>("delete_smart_folder", { id }),
  getCanvasState: (libraryId: number) => call<CanvasNodeState[]>("get_canvas_state", { libraryId }),
  saveCanvasPositions: (libraryId: number, updates: NodePosUpdate[]) =>
    call<null>("save_canvas_positions", { libraryId, updates }),
  setCanvasCollapsed: (libraryId: number, nodeKey: string, collapsed: boolean) =>
    call<null>("set_canvas_collapsed", { libraryId, nodeKey, collapsed }),
  clearCanvasPositions: (libraryId: number) => call<null>("clear_canvas_positions", { libraryId }),
  ensureThumbnail: (assetId: string) => call<string | null>("ensure_thumbnail", { assetId }),
  ensurePreviewImage: (assetId: string) => call<string | null>("ensure_preview_image", { assetId }),
  getDocText: (assetId: string, maxChars?: number) =>
    call<Record<string, unknown>>("get_doc_text", { assetId, maxChars: maxChars ?? 8000 }),
  getAssetFile: (assetId: string) => call<{ path: string; [k: string]: unknown }>("get_asset_file", { assetId }),
  openAsset: (assetId: string) => call<null>("open_asset", { assetId }),
  revealAsset: (assetId: string) => call<null>("reveal_asset", { assetId }),
  planCleanup: (libraryId: number, policy: string, groupHashes?: string[] | null) =>
    call<CleanupPlan>("plan_duplicate_cleanup", { libraryId, policy, groupHashes: groupHashes ?? null }),
  executeCleanup: (libraryId: number, policy: string, removeIds: string[]) =>
    call<CleanupOutcome>("execute_duplicate_cleanup", { libraryId, policy, removeIds }),
  listCleanupBatches: () => call<{ batches: CleanupBatch[] }>("list_cleanup_batches"),
  restoreCleanupBatch: (batchId: string) => call<RestoreOutcome>("restore_cleanup_batch", { batchId }),
  perfReport: () => call<Record<string, unknown>>("perf_report"),
  exportDiagnostics: (targetDir: string) => call<ExportResult>("export_diagnostics", { targetDir }),
  listFolders: (libraryId: number) => call<FolderInfo[]>("list_folders", { libraryId }),
  createFolder: (libraryId: number, parentRel: string, name: string) =>
    call<FolderOpReply>("create_folder", { libraryId, parentRel, name }),
  renameFolder: (libraryId: number, relPath: string, newName: string) =>
    call<FolderOpReply>("rename_folder", { libraryId, relPath, newName }),
  moveFolder: (libraryId: number, relPath: string, newParent: string) =>
    call<FolderOpReply>("move_folder", { libraryId, relPath, newParent }),
  assetInfo: (assetId: string) => call<Record<string, unknown>>("asset_info", { assetId }),
  ensureCover: (assetId: string) => call<string | null>("ensure_cover", { assetId }),
  importPaths: (libraryId: number, srcPaths: string[], targetRel: string, mode: string, conflict: string) =>
    call<ImportReply>("import_paths", { libraryId, srcPaths, targetRel, mode, conflict }),
  moveAssets: (libraryId: number, assetIds: string[], targetRel: string, conflict: string) =>
    call<MoveAssetsReply>("move_assets", { libraryId, assetIds, targetRel, conflict }),
  renameAsset: (libraryId: number, assetId: string, newName: string) =>
    call<RenameAssetReply>("rename_asset", { libraryId, assetId, newName }),
  deleteFolder: (libraryId: number, relPath: string) =>
    call<FolderOpReply>("delete_folder", { libraryId, relPath }),
  restoreFolder: (libraryId: number, trashPath: string) =>
    call<Record<string, unknown>>("restore_folder", { libraryId, trashPath }),
  createFile: (libraryId: number, parentRel: string, name: string) =>
    call<FolderOpReply>("create_file", { libraryId, parentRel, name }),
  uiTrace: (msg: string) => call<null>("ui_trace", { msg }),
  portableInfo: () => call<Record<string, unknown>>("portable_info"),
  updateCheck: (force?: boolean) => call<UpdateCheckResult>("update_check", { force: force ?? true }),
  updateLastCheck: () => call<UpdateCheckResult | null>("update_last_check"),
  updateDownload: () => call<Record<string, unknown>>("update_download"),
  updateCancel: () => call<{ cancelled: boolean }>("update_cancel"),
  updateDownloaded: () => call<Downloaded | null>("update_downloaded"),
  updateInstall: () => call<Record<string, unknown>>("update_install"),
};

export type Api = typeof api;
