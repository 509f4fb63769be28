// Installation of a verified update package: the package is checked once
// more, unpacked into a staging folder, and its install folder replaces the
// running one (the folder holding the executable, named "<name>.app"), with
// the old one kept as a hidden backup until the new executable is known to be
// in place. Then the new executable starts with CORVANE_RELAUNCHED=1 and this
// process ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/download.hpp"
#include "util/result.hpp"

namespace updater {

namespace fs = std::filesystem;

// The first folder named "*.app" in dir (listing order), else the first found
// the same way inside each sub-folder in turn, at any depth.
std::optional<fs::path> find_app_bundle(const fs::path& dir);

// Removes a folder with its contents; errors are ignored.
void clean_dir(const fs::path& dir);

// The arguments the new version gets: ours after the program path, without
// the update switches (and the two values after "--update-install").
std::vector<std::string> relaunch_args(const std::vector<std::string>& args_after_program);

// What an installation needs of the running process; tests give their own.
struct InstallTarget {
  fs::path exe;                   // the running executable ("" when unknown)
  std::string exe_error;          // why it is unknown
  std::vector<std::string> args;  // process arguments after the program path
  // Ends the process after the new version started. The real one never
  // returns; a test's may.
  std::function<void()> finish;
};

// The running process: /proc/self/exe, /proc/self/cmdline, exit code 0.
InstallTarget running_process();

// Installs d into target. On success it calls target.finish and, when that
// returns, returns success; otherwise the whole error message, with the
// running version unchanged.
Status install_into(const Downloaded& d, const InstallTarget& target);

// install_into for the running process: returns only on failure.
std::string install_sync(Downloaded d);

}  // namespace updater
