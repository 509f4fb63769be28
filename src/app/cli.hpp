// The command-line modes: scripted runs without a window. The first switch of
// the mode table that occurs anywhere among the arguments wins, whatever its
// position; a switch counts only as a whole argument equal to its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class Mode {
  CrashProbe,
  PortableInfo,
  ExportDiagnostics,
  SearchBench,
  AddLibrary,
  Selftest,
  Version,
  UpdateCheck,
  UpdateDownload,
  UpdateInstall,
};

struct ModeCall {
  Mode mode;
  std::string switch_text;
  // The argument after the switch's first occurrence, "" when none follows;
  // for the install mode also the one after that.
  std::string value;
  std::string value2;
};

// args: the process arguments, program path first. relaunched: the new
// version was started by the installer, so the update switches are ignored.
std::optional<ModeCall> select_mode(const std::vector<std::string>& args, bool relaunched);

// CORVANE_RELAUNCHED is set to valid UTF-8 (the empty text included).
bool relaunched_from_env();

// "Corvane 0.2.1 (linux-x86_64)"
std::string version_line();

// Runs a mode and returns its exit code (the crash probe never returns).
int run_mode(const ModeCall& call);

// Which download progress reports are printed: the first (0), the last
// (done == total), and any report more than 2 MiB past the last printed one.
class ProgressLines {
 public:
  static constexpr uint64_t kStep = 2'097'152;
  // The "progress done/total" line to print, if any.
  std::optional<std::string> on_progress(uint64_t done, uint64_t total);

 private:
  uint64_t last_ = 0;
};

// A package file given to the install mode: "exe" when the path ends with
// ".exe" (case-sensitive), else "zip"; the checksum in ASCII lower case.
struct InstallRequest {
  std::string path;
  std::string sha256;
  std::string format;
};
InstallRequest install_request(const std::string& path, const std::string& sha256);

// CORVANE_UPDATE_CANCEL_MS when it is an unsigned decimal number.
std::optional<uint64_t> parse_cancel_ms(const char* text);

}  // namespace app
