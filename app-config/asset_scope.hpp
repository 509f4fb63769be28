// What the page may load through the asset-URL mapping: files under these
// folders of the data directory and under the registered library roots.
// Anything else is refused.
#pragma once

#include <array>
#include <string_view>

namespace app_config {

inline constexpr std::array<std::string_view, 2> kAssetDataFolders = {"thumbnails", "previews"};
inline constexpr bool kAssetScopeLibraryRoots = true;

}  // namespace app_config
