// The main store's shape: the data and actions of every slice, side by side,
// and the dialog requests they hold. Only types live here, below everything
// else in the store: the slices and their shared context read it, and only
// the composition (appStore.ts) puts the slices together.
import type { DropRequest, DropState } from "../dropState";
import type {
  AppInfo, Asset, CanvasNodeState, CleanupBatch, CleanupOutcome, CleanupPlan, DuplicatesReport, ExportResult,
  Filter, FolderInfo, Library, NodePosUpdate, RestoreOutcome, ScanResult, SmartFolder, Sort, Tag,
} from "../types";

// Built by store/library.ts.

export interface LibraryData {
  ready: boolean;
  view: "assets" | "canvas";
  viewMode: "grid" | "list";
  appInfo: AppInfo | null;
  libraries: Library[];
  activeLibId: number | null;
  allAssets: Asset[];
  assets: Asset[];
  tags: Tag[];
  smartFolders: SmartFolder[];
  filter: Filter;
  sort: Sort;
  scanning: boolean;
  scanProgress: string;
  searchMeta: { elapsedMs: number; total: number } | null;
  durationsChecked: Record<number, true>;
}

export interface LibraryActions {
  boot(): Promise<void>;
  setView(v: LibraryData["view"]): void;
  setViewMode(m: LibraryData["viewMode"]): void;
  setSort(s: Sort): Promise<void>;
  setFilter(f: Filter): Promise<void>;
  /** `onFirstRows` runs once the first rows of a list still arriving are shown. */
  refreshActive(onFirstRows?: () => void): Promise<void>;
  recompute(): Promise<void>;
  selectLibrary(id: number): Promise<void>;
  addLibraryAndScan(path: string): Promise<void>;
  scanActive(): Promise<ScanResult | null>;
  seedAcceptanceDemo(): Promise<void>;
}

// Built by store/selection.ts.

export interface SelectionData {
  selected: string[];
  detailId: string | null;
}

export interface SelectionActions {
  setSelected(ids: string[]): void;
  toggleSelect(id: string, additive: boolean): void;
  setDetailId(id: string | null): void;
  toggleFavorite(ids: string[], value?: boolean): Promise<void>;
  assetAbsPath(asset: Asset): string | null;
}

// Built by store/tags.ts.

export interface TagsActions {
  addTagToAssets(name: string, ids: string[]): Promise<void>;
  removeTagFromAssets(tagId: string, ids: string[]): Promise<void>;
  batchSetTag(tagId: string, ids: string[], add: boolean): Promise<void>;
  /**
   * The batch panel's new tag: `createTag` and then `batchSetTag` with its
   * messages, the tag shown on the ids before either command answers.
   * Answers false when the tag could not be created (after its toast).
   */
  batchAddNewTag(name: string, ids: string[]): Promise<boolean>;
  createTag(name: string): Promise<Tag | null>;
  renameTag(tagId: string, name: string): Promise<boolean>;
  deleteTag(tagId: string): Promise<void>;
  saveSmartFolder(id: string | null, name: string, rulesJson: string, enabled?: boolean | null): Promise<SmartFolder | null>;
  toggleSmartFolder(id: string, enabled: boolean): Promise<void>;
  deleteSmartFolder(id: string): Promise<void>;
}

// Built by store/canvas.ts.

export interface CanvasData {
  canvasStates: Record<string, CanvasNodeState>;
}

export interface CanvasActions {
  toggleCanvasCollapsed(nodeKey: string, collapsed: boolean): Promise<void>;
  saveCanvasPositions(updates: NodePosUpdate[]): Promise<void>;
  clearCanvasPositions(): Promise<void>;
}

// Built by store/folders.ts.

export interface FoldersData {
  folders: FolderInfo[];
  folderBusy: boolean;
  dropState: DropState | null;
  dropOverRel: string | null;
}

export interface FoldersActions {
  reloadFolders(): Promise<void>;
  createFolder(parentRel: string, name: string): Promise<string | null>;
  renameFolderPath(relPath: string, newName: string): Promise<string | null>;
  moveFolderPath(relPath: string, newParent: string): Promise<string | null>;
  deleteFolderToTrash(relPath: string): Promise<string | null>;
  createFile(parentRel: string, name: string): Promise<string | null>;
  renameAssetById(assetId: string, newName: string): Promise<string | null>;
  moveAssetsTo(assetIds: string[], targetRel: string, conflict: string): Promise<string | null>;
  openDropState(state: DropRequest): void;
  closeDropState(): void;
  setDropOver(rel: string | null): void;
  runDrop(mode: "copy" | "move", conflict: string): Promise<string | null>;
}

// Built by store/cleanup.ts.

export interface CleanupData {
  dupOpen: boolean;
  dupReport: DuplicatesReport | null;
  dupLoading: boolean;
  cleanupPolicy: string;
  cleanupPlan: CleanupPlan | null;
  cleanupPlanLoading: boolean;
  cleanupBusy: boolean;
  cleanupResult: CleanupOutcome | null;
  cleanupRestore: RestoreOutcome | null;
  cleanupBatches: CleanupBatch[];
  cleanupBatchesLoading: boolean;
}

export interface CleanupActions {
  openDupModal(): Promise<void>;
  closeDupModal(): void;
  loadDuplicates(): Promise<void>;
  trashDuplicates(ids: string[]): Promise<void>;
  setCleanupPolicy(p: string): void;
  previewCleanup(groupHashes?: string[] | null): Promise<void>;
  executeCleanup(): Promise<void>;
  closeCleanupPlan(): void;
  restoreBatch(batchId: string): Promise<void>;
  refreshCleanupBatches(): Promise<void>;
}

// Built by store/reports.ts.

export interface ReportsData {
  perfOpen: boolean;
  perfState: Record<string, unknown> | null;
  perfLoading: boolean;
  exporting: boolean;
  exportResult: ExportResult | null;
}

export interface ReportsActions {
  openPerfModal(): Promise<void>;
  closePerfModal(): void;
  loadPerf(): Promise<void>;
  exportDiagnostics(targetDir: string): Promise<ExportResult | null>;
}

// Built by store/dialogs.ts.

export interface UndoAction {
  label: string;
  run: () => Promise<void> | void;
}

export interface ConfirmRequest {
  title: string;
  body: string;
  detail?: string;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => void | Promise<void>;
}

export interface FolderOpsRequest {
  mode: "create" | "rename" | "move";
  target: string;
}

export interface NamePromptRequest {
  mode: "create-file" | "rename-asset";
  parent: string;
  assetId: string | null;
  initial: string;
}

export interface DialogsData {
  toast: string | null;
  undoAction: UndoAction | null;
  confirmState: ConfirmRequest | null;
  tagModalOpen: boolean;
  sfModal: { open: boolean; editingId: string | null };
  folderOps: FolderOpsRequest | null;
  namePrompt: NamePromptRequest | null;
}

export interface DialogsActions {
  openFolderOps(req: FolderOpsRequest): void;
  closeFolderOps(): void;
  openNamePrompt(req: NamePromptRequest): void;
  closeNamePrompt(): void;
  openSfModal(editingId?: string | null): void;
  closeSfModal(): void;
  openTagModal(): void;
  closeTagModal(): void;
  askConfirm(req: ConfirmRequest): void;
  closeConfirm(): void;
  showToast(text: string | null, undo?: UndoAction | null): void;
  runUndo(): Promise<void>;
}

export type AppData = LibraryData & SelectionData & CanvasData & FoldersData & CleanupData & ReportsData & DialogsData;

export type AppActions = LibraryActions &
  SelectionActions &
  TagsActions &
  CanvasActions &
  FoldersActions &
  CleanupActions &
  ReportsActions &
  DialogsActions;

export type AppState = AppData & AppActions;
