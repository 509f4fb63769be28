// Exit codes of corvane-thumb. The exit code (with the one line a query
// prints) is the tool's whole reply; 1 and 8 are never used.
#pragma once

namespace thumb {

enum ExitCode : int {
  kOk = 0,
  kUsage = 2,
  kPdfUnreadable = 3,
  kRenderFailed = 4,
  kImageUnreadable = 5,
  kNoDuration = 6,
  kNoDims = 7,
  kNoCover = 9,
  kNoFontFace = 10,
};

}  // namespace thumb
