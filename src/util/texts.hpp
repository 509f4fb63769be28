// The system's fixed message texts, in one place. These are part of the
// interface (the page and the self-test compare them), so keep them byte-exact.
#pragma once

namespace texts {

// Database and records
inline constexpr const char* kNoRows = "Query returned no rows";

// Command layer
inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
inline constexpr const char* kOpenDbFailed = "failed to open local sqlite";
inline constexpr const char* kWindowNoDisplay = "cannot create the window: no display";
// Ends in a colon and a space with no {} slot, so the cause is joined on directly behind it.
inline constexpr const char* kAssetServerFailed = "cannot start the asset server: ";
// Says that the panic was triggered on purpose, to check that the crash log is written to the
// local disk.
inline constexpr const char* kCrashProbe = "CORVANE 崩溃探针：故意触发的 panic（验证崩溃日志本地落盘）";

// Library index
// Rule groups nested deeper than query::kMaxGroupDepth.
inline constexpr const char* kRulesTooDeep = "规则分组嵌套过深（最多 8 层）";
// The trailing space is part of the text: the detail follows without any separator of its own.
inline constexpr const char* kScanLibraryNotFound = "library not found: ";
inline constexpr const char* kScanRootInaccessible = "素材文件夹不存在或不可访问: ";

// Library organization
// -- libraries
inline constexpr const char* kCannotAccessFolder = "无法访问该文件夹: ";
inline constexpr const char* kNotAFolder = "选择的不是文件夹";
// The whole disk, or a folder of the kernel's own file systems (/proc, /sys, /dev).
inline constexpr const char* kLibraryIsRoot = "不能把根目录 / 添加为素材库";
// Has a {} slot after a full-width colon, unlike the texts that end in ": " and are simply
// continued.
inline constexpr const char* kLibraryIsSystemFolder = "不能把系统虚拟目录添加为素材库：{}";
// The bare English form. kScanLibraryNotFound runs on into a detail, and kLibraryMissing says the
// same in Chinese.
inline constexpr const char* kLibraryNotFound = "library not found";
inline constexpr const char* kDefaultLibraryName = "素材库";
// Covers three cases: the application data directory itself, a folder inside it, and a folder
// above it.
inline constexpr const char* kLibraryInAppData = "不能把应用数据目录、其中的文件夹或它的上级目录添加为素材库";
// -- paths and names
inline constexpr const char* kLibraryMissing = "素材库不存在";
// Close to kScanRootInaccessible, but the detail goes into a slot here and is appended there, so
// the two cannot be swapped without changing the code that uses them.
inline constexpr const char* kLibraryFolderInaccessible = "素材库文件夹不存在或不可访问：{}";
inline constexpr const char* kRootLabel = "根目录";
inline constexpr const char* kFolderNameEmpty = "文件夹名不能为空";
// The slot takes the highest number of characters allowed, so a changed limit leaves this text
// alone.
inline constexpr const char* kFolderNameTooLong = "文件夹名太长（最多 {} 个字符）";
inline constexpr const char* kFolderNameDot = "文件夹名不能以 . 开头（隐藏文件夹不会出现在列表里）";
inline constexpr const char* kFolderNameControl = "文件夹名不能包含控制字符";
// The doubled backslash is a C++ escape; the message shows a single one.
inline constexpr const char* kFolderNameSlash = "文件夹名不能包含 / 或 \\";
inline constexpr const char* kFolderNameColon = "文件夹名不能包含冒号 :";
// The slot takes the character that was refused. Slash, backslash and colon have messages of their
// own above.
inline constexpr const char* kFolderNameChar = "文件夹名不能包含字符 {}";
inline constexpr const char* kFileNeedsExt = "文件名需要带扩展名，例如 note.txt";
// The rule of 1 to 12 letters or digits is written out in the text, so a change to the rule must
// be made here too.
inline constexpr const char* kFileBadExt = "扩展名不合法（只能是 1-12 位字母或数字）";
inline constexpr const char* kPathInvalid = "路径无效：{}";
inline constexpr const char* kPathOutside = "路径指向素材库之外：{}";
// A folder above the application's data directory, which a move or delete would take along.
inline constexpr const char* kFolderHoldsAppData = "文件夹中有应用数据目录，不能移动、重命名或删除：{}";
// -- folders
inline constexpr const char* kParentMissing = "上级文件夹不存在：{}";
// The parent folder fills the first slot and the clashing name the second: "A" and "B" give
// 「A」下已存在同名文件夹「B」. Swapped arguments would still compile and tell the user the wrong thing.
inline constexpr const char* kFolderExistsIn = "「{}」下已存在同名文件夹「{}」";
inline constexpr const char* kCreateFolderFailed = "新建文件夹失败：{}";
inline constexpr const char* kRenameRoot = "不能重命名素材库根目录";
inline constexpr const char* kMoveRoot = "不能移动素材库根目录";
inline constexpr const char* kMoveIntoSelf = "不能把文件夹移动到它自己或它的子文件夹里";
inline constexpr const char* kTargetParentMissing = "目标上级文件夹不存在：{}";
// This clash is with an asset, and the text states that the operation was called off.
// kFolderTargetExists is about a folder of the same name.
inline constexpr const char* kAssetPathTaken = "目标位置已存在同名素材「{}」，已取消本次操作";
inline constexpr const char* kFolderMissing = "文件夹不存在：{}";
inline constexpr const char* kFolderTargetExists = "目标位置已存在同名文件夹「{}」";
inline constexpr const char* kRenameFolderFailed = "重命名文件夹失败：{}";
inline constexpr const char* kMoveFolderFailed = "移动文件夹失败：{}";
// Wraps another failure: the first slot takes the original message and the second the reason the
// undo failed, as in 移动文件夹失败：X（撤销磁盘改动失败：Y）.
inline constexpr const char* kUndoFailed = "{}（撤销磁盘改动失败：{}）";
inline constexpr const char* kDeleteRoot = "不能删除素材库根目录";
inline constexpr const char* kTrashUnavailable = "回收站目录不可用：{}";
inline constexpr const char* kMoveToTrashFailed = "移入回收站失败：{}";
inline constexpr const char* kTrashRecordMissing = "找不到回收站记录：{}";
inline constexpr const char* kTrashRecordIncomplete = "回收站记录不完整";
inline constexpr const char* kNotInFolderTrash = "不是回收站里的文件夹：{}";
inline constexpr const char* kRestoreOccupied = "原位置已存在同名文件夹「{}」";
inline constexpr const char* kRestoreFailed = "恢复失败：{}";
// -- files
inline constexpr const char* kFileExistsIn = "「{}」下已存在同名文件「{}」";
inline constexpr const char* kCreateFileFailed = "新建文件失败：{}";
inline constexpr const char* kAssetMissing = "素材不存在";
inline constexpr const char* kSourceFileMissing = "源文件不存在";
inline constexpr const char* kFileTargetExists = "目标位置已存在同名文件「{}」";
inline constexpr const char* kRenameFailed = "重命名失败：{}";
// -- moves and imports
inline constexpr const char* kAssetGoneOrMissing = "素材不存在或已丢失";
inline constexpr const char* kAlreadyInFolder = "已在该文件夹";
// Reports a cancelled move over a file of the same name; kImportCancelled speaks of any existing
// target.
inline constexpr const char* kMoveCancelled = "目标已存在同名文件，已取消";
inline constexpr const char* kSourceMissing = "源不存在";
inline constexpr const char* kSourceNotAbsolute = "源路径必须是绝对路径";
inline constexpr const char* kNoName = "无法识别名称";
// Says "skipped", not "failed": a hidden file is passed over.
inline constexpr const char* kHiddenSkipped = "隐藏文件已跳过";
inline constexpr const char* kImportRootOrAbove = "不能导入素材库本身或其上级目录";
inline constexpr const char* kImportAppData = "不能导入应用数据目录、其中的文件、回收站或它们的上级目录";
inline constexpr const char* kImportIntoItself = "不能把文件夹导入到它自己里面";
inline constexpr const char* kImportCancelled = "目标已存在，已取消";
// Covers a target that is the source itself and one that contains the source, where replacing the
// target would destroy what is to be copied.
inline constexpr const char* kReplaceOwnSource = "目标与来源相同或包含来源，已跳过";
inline constexpr const char* kTargetFolderMissing = "目标文件夹不存在：{}";
inline constexpr const char* kReplaceFailed = "替换失败：{}";
// The first slot names the item and the second gives the cause. kReadFailed and kCopyFailed below
// keep the same order.
inline constexpr const char* kRemoveFailed = "删除失败 {}：{}";
inline constexpr const char* kReadFailed = "读取失败 {}：{}";
inline constexpr const char* kCopyFailed = "复制失败 {}：{}";
inline constexpr const char* kMkdirFailed = "创建目录失败：{}";
inline constexpr const char* kOnlyFilesAndFolders = "只支持普通文件与文件夹";
// -- trash, open, reveal
inline constexpr const char* kTrashDirFailed = "无法创建回收站目录: {}";
inline constexpr const char* kTrashCopyFailed = "复制到回收站失败: {}";
// Tells of a half-done move: the copy into the trash was made, but the source file could not be
// deleted.
inline constexpr const char* kTrashRemoveSourceFailed = "移入回收站后删除源文件失败: {}";
inline constexpr const char* kAssetPathNotFound = "asset path not found";
inline constexpr const char* kFileGone = "文件已丢失";
// -- tags and smart folders
inline constexpr const char* kTagNameEmpty = "标签名不能为空";
inline constexpr const char* kTagNameComma = "标签名不能包含逗号";
inline constexpr const char* kTagMissing = "标签不存在或已被删除";
inline constexpr const char* kTagNameTaken = "已存在同名标签「{}」";
inline constexpr const char* kSmartFolderNameEmpty = "智能文件夹名称不能为空";
inline constexpr const char* kRulesInvalid = "规则格式无效";
inline constexpr const char* kSmartFolderNameTaken = "已存在同名智能文件夹「{}」";
inline constexpr const char* kSmartFolderMissing = "智能文件夹不存在";

// Previews and content extraction

// Cleanup, updater, diagnostics, self-test
// -- duplicate cleanup: keep policies and pre-delete checks
inline constexpr const char* kPolicyShortest = "保留路径最短的一份";
inline constexpr const char* kPolicyOldest = "保留最早修改的一份";
inline constexpr const char* kPolicyNewest = "保留最新修改的一份";
inline constexpr const char* kUnknownPolicy = "未知的保留策略: ";
// The next four texts are headings of the checks, and those from kFilesMissing on word their
// findings.
inline constexpr const char* kCheckFilesExist = "待移文件存在且可读";
inline constexpr const char* kCheckHashesMatch = "内容 SHA-256 与重复检测一致";
inline constexpr const char* kCheckTrashWritable = "安全回收站目录可写";
inline constexpr const char* kCheckDiskSpace = "空间预检";
// Ends in a colon, so the missing or unreadable files are listed after it.
inline constexpr const char* kFilesMissing = "缺失/不可读: ";
// Starts with a space because a count goes in front: 12 gives "12 个文件均可读".
inline constexpr const char* kFilesReadable = " 个文件均可读";
inline constexpr const char* kFilesChanged = "内容已变化: ";
// Also follows a count, as the leading space shows; its opposite kFilesChanged comes before its
// list.
inline constexpr const char* kFilesUnchanged = " 个文件哈希一致（未被改动）";
// Free space fills the first slot and the space to be released the second. A rename within one
// volume needs no extra room.
inline constexpr const char* kSameVolumeSpace = "同卷移动（rename 不额外占空间）；目标卷剩余 {}，待释放 {}";
// Here the second slot is the space needed, not the space released, because a copy across volumes
// takes room before the source goes.
inline constexpr const char* kCrossVolumeSpace = "跨卷复制需要额外空间：目标卷剩余 {}，需要 {}";
// Quotes the environment variable and its value, so renaming either means changing this text as
// well.
inline constexpr const char* kSimulatedSpaceLow = "模拟空间不足（CORVANE_CLEANUP_SIMULATE=space_low）";
// -- duplicate cleanup: batch execution
inline constexpr const char* kRemoveListEmpty = "待清理清单为空";
// The slot takes the number of listed files that are no longer duplicates.
inline constexpr const char* kStaleIds = "清理清单已过期：{} 个文件已不再是重复文件，请重新检测后再试";
// The brackets take what failed in the checks, and the text promises that no file of the batch is
// deleted.
inline constexpr const char* kPrecheckFailed = "删前预检未通过（{}），整批不删除任何文件";
inline constexpr const char* kBatchDirFailed = "无法创建安全回收站批次目录: ";
inline constexpr const char* kSimulatedManifestFail = "模拟清单写入失败（CORVANE_CLEANUP_SIMULATE=manifest_fail）";
inline constexpr const char* kManifestWriteFailed = "写清理清单失败: ";
// A tail, as the leading semicolon shows. Joined to a failure it reads 写清理清单失败: X；整批不删除任何文件.
inline constexpr const char* kNothingDeleted = "；整批不删除任何文件";
inline constexpr const char* kSimulatedSecondMove = "模拟第 2 个文件移动失败（CORVANE_CLEANUP_SIMULATE=fail_second）";
// The file name goes into the first slot, the cause into the second.
inline constexpr const char* kMoveOneFailed = "移动「{}」失败: {}";
// A tail for a failed move, and true only once the files already moved are back in place.
inline constexpr const char* kAllMovesRolledBack = "；已回滚全部已移动文件，整批不删（索引未改动）";
// Open at both ends: it follows another message and is itself followed by the rollback's own
// error.
inline constexpr const char* kRollbackTrouble = "；回滚异常: ";
inline constexpr const char* kIndexUpdateFailed = "更新索引失败: ";
// A tail that fits kIndexUpdateFailed: 更新索引失败: X；已回滚文件.
inline constexpr const char* kFilesRolledBack = "；已回滚文件";
inline constexpr const char* kManifestNote = "移入安全回收站（非直接删除）；可按批次一键恢复并校验 SHA-256";
// -- duplicate cleanup: file moves
inline constexpr const char* kMoveCopyFailed = "复制失败: ";
inline constexpr const char* kMoveSizeMismatch = "复制后大小不一致";
inline constexpr const char* kMoveRemoveSourceFailed = "移除源文件失败: ";
// The item that could not be put back comes first, then the cause.
inline constexpr const char* kRollbackOneFailed = "回滚 {} 失败: {}";
// -- duplicate cleanup: restore
inline constexpr const char* kBatchIdInvalid = "批次编号无效";
inline constexpr const char* kBatchManifestMissing = "未找到批次 {} 的清理清单";
// Unlike kBatchManifestMissing, the list exists but is unusable. The text adds that the files are
// still in the trash.
inline constexpr const char* kBatchManifestDamaged = "批次 {} 的清理清单已损坏，无法按批次恢复（文件仍在安全回收站）";
inline constexpr const char* kBatchAlreadyRestored = "该批次已恢复过，无需重复恢复";
inline constexpr const char* kTrashFileMissing = "回收站中缺少文件: ";
// A restore does not overwrite: a file now at the old place is a refusal, with its path appended.
inline constexpr const char* kOriginalOccupied = "原位置已存在同名文件，拒绝覆盖: ";
inline constexpr const char* kOriginalDirFailed = "无法创建原目录: ";
inline constexpr const char* kMoveBackFailed = "移回「{}」失败: {}";
inline constexpr const char* kRestoreHashMismatch = "恢复后 SHA-256 校验失败: ";
// A tail for a failed restore, saying that the batch's restore steps were undone.
inline constexpr const char* kRestoreRolledBack = "；已回滚本批恢复操作（按约定不覆盖已有文件）";
inline constexpr const char* kIndexResetFailed = "复位索引失败: ";

// -- updater: feed check
inline constexpr const char* kUpdateNoConnection = "连接不上更新源，请检查网络后再试（{}）";
// The slot takes the HTTP status, for a server that did answer; kUpdateNoConnection is for one
// that could not be reached.
inline constexpr const char* kUpdateFeedStatus = "更新源返回 HTTP {}，稍后再试";
inline constexpr const char* kUpdateFeedRead = "读取更新清单失败：{}";
inline constexpr const char* kUpdateFeedInvalid = "更新清单格式无效，已忽略";
// The 10 MiB is fixed in the text, so it must be kept in step with the limit applied to the body.
inline constexpr const char* kUpdateBodyTooBig = "response body is larger than 10 MiB";
// -- updater: download
inline constexpr const char* kUpdateNoPackage = "当前系统暂无可用更新包";
inline constexpr const char* kUpdateDownloadDirFailed = "无法创建下载目录：{}";
inline constexpr const char* kUpdateDownloadFailed = "下载失败：{}";
inline constexpr const char* kUpdateDownloadStatus = "下载失败：更新源返回 HTTP {}";
inline constexpr const char* kUpdateTempOpenFailed = "无法写入临时文件：{}";
inline constexpr const char* kUpdateDownloadInterrupted = "下载中断：{}（当前版本不受影响）";
inline constexpr const char* kUpdateTempWriteFailed = "写入临时文件失败：{}";
// A bare word rather than a sentence; kUpdateCancelledShown is the wording for the user.
inline constexpr const char* kUpdateCancelled = "CANCELLED";
inline constexpr const char* kUpdateCancelledShown = "已取消下载";
// Bytes received, then bytes expected: 500 of 2000 gives （500/2000 字节）.
inline constexpr const char* kUpdateIncomplete = "下载不完整（{}/{} 字节），已丢弃，请重试";
inline constexpr const char* kUpdateDigestMismatch = "安装包校验失败（SHA-256 不一致），未安装，当前版本不受影响";
inline constexpr const char* kUpdateSaveFailed = "保存下载文件失败：{}";
inline constexpr const char* kUpdateBusy = "正在下载中";
// -- updater: installation
inline constexpr const char* kInstallNothingDownloaded = "还没有下载好的更新包";
inline constexpr const char* kInstallPackageGone = "更新包已不存在，请重新下载";
inline constexpr const char* kInstallCannotRead = "无法读取安装包：{}";
inline constexpr const char* kInstallReadFailed = "读取失败：{}";
// Speaks of the check before installing; kUpdateDigestMismatch names the SHA-256 mismatch itself.
// Both say the current version is unaffected.
inline constexpr const char* kInstallVerifyFailed = "安装前校验失败，已丢弃安装包，当前版本不受影响";
inline constexpr const char* kInstallStageFailed = "创建临时目录失败：{}";
inline constexpr const char* kInstallBadArchive = "安装包格式无效：{}";
inline constexpr const char* kInstallUnpackFailed = "解压失败：{}";
inline constexpr const char* kInstallUnpackWriteFailed = "解压写入失败：{}";
inline constexpr const char* kInstallNoBundle = "安装包内未找到 Corvane.app";
inline constexpr const char* kInstallNoExe = "无法定位当前程序：{}";
inline constexpr const char* kInstallNoBundlePath = "无法定位当前应用包位置";
inline constexpr const char* kInstallNotBundle = "当前不是标准应用包，无法自动更新";
inline constexpr const char* kInstallNoParent = "无法定位应用所在目录";
inline constexpr const char* kInstallParentNotWritable = "无法写入应用所在目录（{}），请把应用移到可写位置或手动更新";
// States that the old version is back, so it holds only after the swap has been undone.
inline constexpr const char* kInstallSwapFailed = "替换应用失败，已恢复旧版本：{}";
inline constexpr const char* kInstallNewExeMissing = "新版本可执行文件缺失，已恢复旧版本";
// The new executable does not start and answer its version.
inline constexpr const char* kInstallNewExeBroken = "新版本无法启动（{}），已恢复旧版本";
// This and the next three are fragments without a full sentence, fit for the brackets of
// kInstallNewExeBroken: 5 seconds gives 新版本无法启动（5 秒内没有响应），已恢复旧版本.
inline constexpr const char* kInstallProbeTimeout = "{} 秒内没有响应";
inline constexpr const char* kInstallProbeSignal = "被信号终止";
inline constexpr const char* kInstallProbeExit = "退出码 {}";
inline constexpr const char* kInstallProbeOutput = "版本信息不符：{}";
// When the old version could not be put back, the message says where it is
// instead of claiming it was restored.
inline constexpr const char* kInstallSwapFailedKept = "替换应用失败：{}；旧版本未能放回原处，仍在 {}";
// -- diagnostics package
inline constexpr const char* kDiagTargetEmpty = "导出目录为空：请指定一个文件夹";
// A relative path is refused with the path shown; kDiagTargetEmpty covers the case where there is
// none to show.
inline constexpr const char* kDiagTargetRelative = "导出目录必须是绝对路径: {}";
inline constexpr const char* kDiagTargetCreateFailed = "无法创建目标文件夹: {}";
inline constexpr const char* kDiagTargetNotFolder = "导出目标不是文件夹";
inline constexpr const char* kDiagPackageExists = "目标目录已存在同名诊断包: {}";
inline constexpr const char* kDiagPackageDirFailed = "无法创建诊断包目录: {}";
inline constexpr const char* kDiagVersionWriteFailed = "写 version.json 失败: {}";
inline constexpr const char* kDiagReadmeWriteFailed = "写 README 失败: {}";
inline constexpr const char* kDiagManifestWriteFailed = "写 manifest.json 失败: {}";
inline constexpr const char* kDiagZipCreateFailed = "创建 zip 失败: {}";
inline constexpr const char* kDiagZipEntryFailed = "zip 写入失败: {}";
inline constexpr const char* kDiagZipCopyFailed = "zip 拷贝失败: {}";
inline constexpr const char* kDiagZipFinishFailed = "zip 收尾失败: {}";
// Marks something left out of the package for its size. The 50MB is part of the text and does not
// follow a changed cap.
inline constexpr const char* kDiagOverCap = "超过 50MB 未打包";
// -- self-test and benchmarks
inline constexpr const char* kAddLibraryNoFolder = "文件夹不存在：";
// The benchmark's refusal; "{}" is the number of files walked.
inline constexpr const char* kBenchTooSmall = "大库不足 2000 条（当前 {} 条），请用生成的大库测试素材目录";

}  // namespace texts
