#include "updater/install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "fsops/tree.hpp"
#include "updater/check.hpp"
#include "updater/digest.hpp"
#include "updater/unzip.hpp"
#include "util/texts.hpp"

extern char** environ;

namespace updater {

namespace {

// The first "*.app" folder among dir's own entries, in listing order.
std::optional<fs::path> bundle_at(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (p.extension() == ".app" && fsops::is_dir_follow(p)) return p;
  }
  return std::nullopt;
}

// SHA-256 of an open file, 64 KiB at a time; the error is "读取失败：…".
Result<std::string> hash_fd(int fd) {
  Sha256Stream digest;
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(folders::fill(texts::kInstallReadFailed, {fsops::os_text(errno)}));
    if (n == 0) break;
    digest.add(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  return digest.hex();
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

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::optional<fs::path> find_app_bundle(const fs::path& dir) {
  if (auto hit = bundle_at(dir)) return hit;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (!fsops::is_dir_follow(p)) continue;
    if (auto hit = find_app_bundle(p)) return hit;
  }
  return std::nullopt;
}

void clean_dir(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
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
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0)
    t.exe = fs::path(std::string(buf, static_cast<std::size_t>(n)));
  else
    t.exe_error = fsops::os_text(errno);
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
  if (fd < 0) return fail(folders::fill(texts::kInstallCannotRead, {fsops::os_text(errno)}));
  // The same descriptor is hashed and unpacked, so the bytes that were
  // verified are the bytes that get installed.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto digest = hash_fd(fd);
  if (!digest) return fail(digest.error());
  if (!d.sha256.empty() && d.sha256 != *digest) {
    ::unlink(package.c_str());
    return fail(texts::kInstallVerifyFailed);
  }

  const int64_t t = db::now_ms();
  clean_dir(stage_root());
  const fs::path stage = stage_root() / ("s" + std::to_string(t));
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return fail(folders::fill(texts::kInstallStageFailed, {fsops::os_text(ec)}));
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
  if (bundle.extension() != ".app" || !fsops::is_dir_follow(bundle)) return failed(texts::kInstallNotBundle);
  if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return failed(texts::kInstallNoParent);
  const fs::path parent = bundle.parent_path();
  const fs::path exe_name = target.exe.has_filename() ? target.exe.filename() : fs::path("corvane");

  const fs::path backup = parent / (".Corvane-updating-" + std::to_string(db::now_ms()) + ".old");
  if (::rename(bundle.c_str(), backup.c_str()) != 0)
    return failed(folders::fill(texts::kInstallParentNotWritable, {fsops::os_text(errno)}));
  auto put_back = [&] { return ::rename(backup.c_str(), bundle.c_str()) == 0; };
  if (::rename(new_bundle->c_str(), bundle.c_str()) != 0) {
    std::string err = fsops::os_text(errno);
    if (put_back()) return failed(folders::fill(texts::kInstallSwapFailed, {err}));
    return failed(folders::fill(texts::kInstallSwapFailedKept, {err, fsops::path_text(backup)}));
  }
  // A new executable that is missing or cannot be run would leave an
  // application that does not start: put the old one back.
  const fs::path new_exe = bundle / exe_name;
  if (!is_executable_file(new_exe)) {
    clean_dir(bundle);
    if (put_back()) return failed(texts::kInstallNewExeMissing);
    return failed(folders::fill(texts::kInstallNewExeMissingKept, {fsops::path_text(backup)}));
  }
  clean_dir(backup);

  if (auto started = start_new_version(new_exe, relaunch_args(target.args)); !started) {
    std::string line = "failed to start the new version: " + started.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  ::unlink(package.c_str());
  clean_dir(stage);
  if (target.finish) target.finish();
  return {};
}

std::string install_sync(Downloaded d) {
  auto r = install_into(d, running_process());
  return r ? std::string() : r.error();
}

}  // namespace updater
