// Installation of a verified update package: the package is checked once
// more and unpacked beside the running install folder (the folder holding
// the executable, named "<name>.app"); the new executable must answer
// "--version" where it was unpacked; then one exchanging rename puts the new
// folder in place, the new executable starts with CORVANE_RELAUNCHED=1 and
// this process ends. A kill at any point leaves an install folder holding a
// version that answered.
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
  bool exe_is_running = false;    // exe is this very process (so it starts)
  bool exchange = true;           // false: the two-rename swap of file systems without exchange
  // Ends the process after the new version started. The real one never
  // returns; a test's may.
  std::function<void()> finish;
};

// Puts back a backup that a killed two-rename swap left beside the install
// folder, when the folder is missing or its executable does not answer
// "--version"; once the install answers, the backups are removed. Cheap when
// there is none: one listing of the parent folder.
void repair_install(const fs::path& install, const fs::path& exe_name, bool install_known_good);

// repair_install for the install folder of the running executable, if it
// has one; every start of the application calls it.
void repair_running_install();

// The running process: /proc/self/exe, /proc/self/cmdline, exit code 0.
InstallTarget running_process();

// Installs d into target. On success it calls target.finish and, when that
// returns, returns success; otherwise the whole error message, with the
// running version unchanged.
Status install_into(const Downloaded& d, const InstallTarget& target);

// install_into for the running process: returns only on failure.
std::string install_sync(Downloaded d);

}  // namespace updater
