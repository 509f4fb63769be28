#include "updater/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "updater/check.hpp"
#include "updater/unzip.hpp"
#include "util/files.hpp"
#include "util/process.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace updater {

namespace {

constexpr const char* kProductName = "Corvane";
// Siblings of the install folder: one that receives the new version while it
// is unpacked and checked, and the backup of the old one that only a file
// system without an exchanging rename needs, between its two renames.
constexpr const char* kStagePrefix = ".Corvane-updating-";
constexpr const char* kStageSuffix = ".new";
constexpr const char* kBackupSuffix = ".old";

bool is_sibling(const std::string& name, const char* suffix) {
  return name.starts_with(kStagePrefix) && name.ends_with(suffix) &&
         name.size() > std::strlen(kStagePrefix) + std::strlen(suffix);
}

// The first "*.app" folder among dir's own entries, in listing order.
std::optional<fs::path> bundle_at(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (p.extension() == ".app" && util::is_dir_follow(p)) return p;
  }
  return std::nullopt;
}

// Starts the new version: the given arguments, our environment plus
// CORVANE_RELAUNCHED=1, our standard streams; it is not waited for.
Status start_new_version(const fs::path& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argv{exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!std::string_view(*e).starts_with("CORVANE_RELAUNCHED=")) env.emplace_back(*e);
  env.emplace_back("CORVANE_RELAUNCHED=1");
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def, none;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), nullptr, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  return {};
}

// How long the new executable may take to answer "--version".
constexpr int kProbeSeconds = 15;

// Runs an executable with "--version" and expects a reply whose first word
// is the product name; the reason it failed otherwise. An executable that
// has the x bit but cannot run (a damaged download, another CPU's build)
// must never replace a working install.
Status probe_version(const fs::path& exe) {
  util::ProcessOptions opts;
  opts.timeout = std::chrono::seconds(kProbeSeconds);
  opts.max_output = 4096;
  opts.drop_env = {"CORVANE_RELAUNCHED"};
  auto run = util::run_process({exe.string(), "--version"}, opts);
  if (!run) return fail(run.error());
  if (run->timed_out) return fail(folders::fill(texts::kInstallProbeTimeout, {std::to_string(kProbeSeconds)}));
  if (run->signaled) return fail(texts::kInstallProbeSignal);
  if (run->exit_code != 0) return fail(folders::fill(texts::kInstallProbeExit, {std::to_string(run->exit_code)}));
  std::string_view out = run->out;
  const auto start = out.find_first_not_of(" \t\r\n");
  std::string_view first_line = start == std::string_view::npos ? std::string_view() : out.substr(start);
  first_line = first_line.substr(0, first_line.find('\n'));
  const std::string_view word = first_line.substr(0, first_line.find_first_of(" \t\r"));
  if (word != kProductName) return fail(folders::fill(texts::kInstallProbeOutput, {util::lossy_utf8(first_line.substr(0, 80))}));
  return {};
}

// Where the new install folder is unpacked: beside the install folder when
// its parent takes a new folder, so that the swap is a rename on one file
// system; else the staging root in the data directory (the swap then reports
// why it could not rename).
fs::path make_stage(const std::optional<fs::path>& install, int64_t t, std::error_code& ec) {
  if (install) {
    const fs::path parent = install->parent_path();
    // Leftovers of an installation that was killed.
    std::error_code it_ec;
    for (fs::directory_iterator it(parent, it_ec); !it_ec && it != fs::directory_iterator(); it.increment(it_ec))
      if (is_sibling(it->path().filename().string(), kStageSuffix)) clean_dir(it->path());
    const fs::path beside = parent / (kStagePrefix + std::to_string(t) + kStageSuffix);
    if (::mkdir(beside.c_str(), 0755) == 0) return beside;
  }
  const fs::path stage = stage_root() / ("s" + std::to_string(t));
  fs::create_directories(stage, ec);
  return stage;
}

// The install folder of an executable: the folder holding it, when that is
// named "*.app" and has a parent. No file-system access: it may be missing.
std::optional<fs::path> install_path_of(const fs::path& exe) {
  if (exe.empty() || !exe.has_parent_path()) return std::nullopt;
  const fs::path bundle = exe.parent_path();
  if (bundle.extension() != ".app" || !bundle.has_parent_path() || bundle.parent_path() == bundle) return std::nullopt;
  return bundle;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Puts `incoming` at `install`, and the old install where `incoming` was.
// One exchanging rename where the file system has it, so a kill at any
// moment leaves one whole version at the install path. Elsewhere two renames
// through a backup beside the install folder; a kill between them leaves
// that backup for repair_install.
Status swap_in(const fs::path& incoming, const fs::path& install, bool try_exchange) {
  if (try_exchange) {
    const int e = util::rename_exchange(incoming, install);
    if (e == 0) return {};
    if (e == EXDEV) return fail(folders::fill(texts::kInstallSwapFailed, {util::os_text(e)}));
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP)
      return fail(folders::fill(texts::kInstallParentNotWritable, {util::os_text(e)}));
  }
  const fs::path backup = install.parent_path() / (kStagePrefix + std::to_string(db::now_ms()) + kBackupSuffix);
  if (::rename(install.c_str(), backup.c_str()) != 0)
    return fail(folders::fill(texts::kInstallParentNotWritable, {util::os_text(errno)}));
  if (::rename(incoming.c_str(), install.c_str()) != 0) {
    std::string err = util::os_text(errno);
    if (::rename(backup.c_str(), install.c_str()) == 0) return fail(folders::fill(texts::kInstallSwapFailed, {err}));
    return fail(folders::fill(texts::kInstallSwapFailedKept, {err, util::path_text(backup)}));
  }
  // The old version goes where the exchange would have put it, so it is
  // removed with the staging folder and never again looks like a backup.
  if (::rename(backup.c_str(), incoming.c_str()) != 0) clean_dir(backup);
  return {};
}

// Backups beside an install folder, newest first.
std::vector<fs::path> backups_beside(const fs::path& install) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(install.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_sibling(name, kBackupSuffix) && util::is_dir_follow(it->path())) found.emplace_back(name, it->path());
  }
  // The names differ only in their millisecond stamps: longer is later.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.size() != b.first.size() ? a.first.size() > b.first.size() : a.first > b.first;
  });
  std::vector<fs::path> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The running executable, or the system's reason why it is unknown.
Result<fs::path> running_exe() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fail(util::os_text(n < 0 ? errno : ENOENT));
  return fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

bool answers(const fs::path& exe) { return is_executable_file(exe) && probe_version(exe); }

}  // namespace

std::optional<fs::path> find_app_bundle(const fs::path& dir) {
  if (auto hit = bundle_at(dir)) return hit;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (!util::is_dir_follow(p)) continue;
    if (auto hit = find_app_bundle(p)) return hit;
  }
  return std::nullopt;
}

void clean_dir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void repair_install(const fs::path& install, const fs::path& exe_name, bool install_known_good) {
  const std::vector<fs::path> backups = backups_beside(install);
  if (backups.empty()) return;
  if (!install_known_good && !(util::exists_entry(install) && answers(install / exe_name))) {
    for (const fs::path& backup : backups) {
      if (!answers(backup / exe_name)) continue;
      if (!util::exists_entry(install)) {
        if (util::rename_noreplace(backup, install) != 0) return;
      } else {
        // The broken install takes the backup's name for a moment and is
        // removed: if this is cut short, the working version is in place.
        const fs::path broken = install.parent_path() / (kStagePrefix + std::to_string(db::now_ms()) + kStageSuffix);
        if (util::rename_exchange(backup, install) == 0) {
          if (::rename(backup.c_str(), broken.c_str()) == 0) clean_dir(broken);
        } else if (::rename(install.c_str(), broken.c_str()) == 0) {
          if (::rename(backup.c_str(), install.c_str()) != 0) {
            ::rename(broken.c_str(), install.c_str());
            return;
          }
          clean_dir(broken);
        } else {
          return;
        }
      }
      break;
    }
    if (!util::exists_entry(install) || !answers(install / exe_name)) return;  // nothing better to put there
  }
  for (const fs::path& backup : backups_beside(install)) clean_dir(backup);
}

void repair_running_install() {
  const auto exe = running_exe();
  if (!exe) return;
  if (auto install = install_path_of(*exe)) repair_install(*install, exe->filename(), /*install_known_good=*/true);
}

std::vector<std::string> relaunch_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--update-check" || a == "--update-download") continue;
    if (a == "--update-install") {
      i += 2;
      continue;
    }
    out.push_back(a);
  }
  return out;
}

InstallTarget running_process() {
  InstallTarget t;
  if (auto exe = running_exe())
    t.exe = std::move(*exe);
  else
    t.exe_error = exe.error();
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  t.args = std::move(args);
  t.exe_is_running = true;
  t.finish = [] {
    std::fflush(nullptr);
    ::_exit(0);  // no shutdown work: the new version is already starting
  };
  return t;
}

Status install_into(const Downloaded& d, const InstallTarget& target) {
  const fs::path package(d.path);
  struct stat pst {};
  if (::stat(package.c_str(), &pst) != 0 || !S_ISREG(pst.st_mode)) return fail(texts::kInstallPackageGone);
  int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(folders::fill(texts::kInstallCannotRead, {util::os_text(errno)}));
  // The same descriptor is hashed and unpacked, so the bytes that were
  // verified are the bytes that get installed.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto digest = util::sha256_fd_or_errno(fd);
  if (!digest) return fail(folders::fill(texts::kInstallReadFailed, {util::os_text(digest.error())}));
  if (!d.sha256.empty() && d.sha256 != *digest) {
    ::unlink(package.c_str());
    return fail(texts::kInstallVerifyFailed);
  }

  const fs::path exe_name = target.exe.has_filename() ? target.exe.filename() : fs::path("corvane");
  std::optional<fs::path> install = install_path_of(target.exe);
  // An earlier installation killed between the two renames of the fallback
  // swap may have left a backup: put it back first if it is needed.
  if (install) repair_install(*install, exe_name, target.exe_is_running);
  if (install && !util::is_dir_follow(*install)) install.reset();

  const int64_t t = db::now_ms();
  clean_dir(stage_root());
  std::error_code ec;
  const fs::path stage = make_stage(install, t, ec);
  if (ec) return fail(folders::fill(texts::kInstallStageFailed, {util::os_text(ec)}));
  auto failed = [&](std::string message) -> Status {
    clean_dir(stage);
    return fail(std::move(message));
  };

  if (auto unpacked = unpack_zip(fd, stage); !unpacked) return failed(unpacked.error());
  auto new_bundle = find_app_bundle(stage);
  if (!new_bundle) return failed(texts::kInstallNoBundle);

  if (target.exe.empty()) return failed(folders::fill(texts::kInstallNoExe, {target.exe_error}));
  if (!target.exe.has_parent_path() || target.exe.parent_path() == target.exe) return failed(texts::kInstallNoBundlePath);
  const fs::path bundle = target.exe.parent_path();
  if (bundle.extension() != ".app" || !util::is_dir_follow(bundle)) return failed(texts::kInstallNotBundle);
  if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return failed(texts::kInstallNoParent);

  // The new version must start and answer where it was unpacked, before it
  // becomes the install: the install folder only ever holds a version that
  // answered.
  const fs::path unpacked_exe = *new_bundle / exe_name;
  if (!is_executable_file(unpacked_exe)) return failed(texts::kInstallNewExeMissing);
  if (auto probed = probe_version(unpacked_exe); !probed)
    return failed(folders::fill(texts::kInstallNewExeBroken, {probed.error()}));

  if (auto swapped = swap_in(*new_bundle, bundle, target.exchange); !swapped) return failed(swapped.error());

  if (auto started = start_new_version(bundle / exe_name, relaunch_args(target.args)); !started) {
    std::string line = "failed to start the new version: " + started.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  ::unlink(package.c_str());
  clean_dir(stage);  // holds the old version now
  if (target.finish) target.finish();
  return {};
}

std::string install_sync(Downloaded d) {
  auto r = install_into(d, running_process());
  return r ? std::string() : r.error();
}

}  // namespace updater
