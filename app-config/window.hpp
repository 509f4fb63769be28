// The one window of the application, defined as data: the shell creates it
// from this and from nothing else.
#pragma once

namespace app_config {

struct WindowDef {
  const char* label;
  const char* page;  // path of the page inside the embedded web files
  const char* title;
  int width;  // logical pixels
  int height;
  int min_width;
  int min_height;
  bool file_drop;
};

inline constexpr WindowDef kMainWindow{
    .label = "main",
    .page = "index.html",
    .title = "Corvane · 文件画布与素材库",
    .width = 1440,
    .height = 900,
    .min_width = 1080,
    .min_height = 680,
    .file_drop = true,
};

// The custom scheme and host under which the embedded web files are served
// in the window ("corvane://app/index.html").
inline constexpr const char* kAppScheme = "corvane";
inline constexpr const char* kAppOrigin = "corvane://app";

}  // namespace app_config
