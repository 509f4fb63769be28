// This build's platform texts: the name reported to the page and in the
// reports, and the key that picks this platform's package in the update feed.
#pragma once

namespace app_config {

inline constexpr const char* kPlatform = "linux";
// "linux-" and the CPU the build targets, e.g. "linux-x86_64".
inline constexpr const char* kPlatformKey = "linux-" CORVANE_CPU;

}  // namespace app_config
