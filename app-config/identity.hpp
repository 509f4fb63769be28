// Package identity, compiled into every executable of the product.
// The bundle identifier names the per-user data folder, so it must never change.
#pragma once

namespace app_config {

inline constexpr const char* kProductName = "Corvane";
inline constexpr const char* kVersion = "0.2.1";
inline constexpr const char* kDescription = "Corvane - 文件画布与素材库（一期本地最小版）";
inline constexpr const char* kBundleId = "app.corvane.desktop";

}  // namespace app_config
