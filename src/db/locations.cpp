/*
 * Decides where the application keeps its data and converts library paths between their stored and
 * real forms. An environment override wins, then the portable root beside the program, then the
 * per-user data home. These are worked out on each call with no cache, so a change of environment
 * or a newly made "Corvane-data" folder shows at once. encode_lib_path and decode_lib_path are a
 * pair and must agree on the "@pkg/" prefix.
 */
#include "db/locations.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app-config/identity.hpp"
#include "util/utf8.hpp"

namespace db {

// Parts of a millisecond are cut off: 1 s and 1,999,999 ns give 1001. Times before 1970 become 0.
int64_t ms_from_timespec(int64_t sec, int64_t nsec) {
  if (sec < 0) return 0;
  return sec * 1000 + nsec / 1'000'000;
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ms_from_timespec(ts.tv_sec, ts.tv_nsec);
}

// Empty or invalid UTF-8 values count as unset.
std::optional<std::string> product_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || !util::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

fs::path home_dir() {
  if (const char* h = std::getenv("HOME")) return fs::path(h);
  if (const char* u = std::getenv("USERPROFILE")) return fs::path(u);
  return fs::path(".");
}

std::optional<fs::path> exe_root_from(const fs::path& exe) {
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
  fs::path d = exe.parent_path();
  // Inside a macOS bundle the root is the folder that holds the bundle:
  // /x/App.app/Contents/MacOS/app gives /x. Elsewhere it is the program's own folder.
  if (d.filename() == "MacOS" && d.parent_path().filename() == "Contents") {
    fs::path contents = d.parent_path();
    if (!contents.has_parent_path() || contents.parent_path() == contents) return std::nullopt;
    fs::path bundle = contents.parent_path();
    if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return std::nullopt;
    return bundle.parent_path();
  }
  return d;
}

std::optional<fs::path> exe_root() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating zero, so the length must come from n.
  return exe_root_from(fs::path(std::string(buf, static_cast<std::size_t>(n))));
}

std::optional<fs::path> portable_root() {
  auto forced = product_env("CORVANE_PORTABLE");
  bool force = forced && (*forced == "1" || *forced == "true");
  auto root = exe_root();
  if (!root) return std::nullopt;
  if (force) return root;
  struct stat st {};
  fs::path marker = *root / "Corvane-data";
  if (::stat(marker.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return root;
  return std::nullopt;
}

namespace {
// The per-user data home: XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share.
fs::path xdg_data_home() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && *x == '/') return fs::path(x);
  return home_dir() / ".local" / "share";
}
}  // namespace

fs::path data_dir() {
  if (auto d = product_env("CORVANE_DATA_DIR")) return fs::path(*d);
  if (auto p = portable_root()) return *p / "Corvane-data";
  return xdg_data_home() / app_config::kBundleId;
}

fs::path db_path() { return data_dir() / "corvane.sqlite"; }
fs::path diagnostics_dir() { return data_dir() / "diagnostics"; }

fs::path trash_dir() {
  if (auto t = product_env("CORVANE_TRASH_DIR")) return fs::path(*t);
  if (portable_root()) return data_dir() / "trash";
  return xdg_data_home() / "Trash" / "files";
}

fs::path decode_lib_path(std::string_view stored) {
  if (stored.empty()) return fs::path();
  if (stored.size() >= 5 && stored.substr(0, 5) == "@pkg/") {
    // Without portable mode the program's folder stands in, so "@pkg/pics" still resolves beside
    // the program.
    auto root = portable_root();
    if (!root) root = exe_root();
    if (root) {
      std::string_view rest = stored.substr(5);
      return rest.empty() ? *root : *root / fs::path(std::string(rest));
    }
  }
  return fs::path(std::string(stored));
}

// With root /m/stick, /m/stick/pics becomes "@pkg/pics" and the root itself "@pkg/", which decodes
// back to the root. /m/stick2 differs in a component and stays absolute.
std::string encode_lib_path(const fs::path& canonical, const std::optional<fs::path>& portable) {
  std::string text = util::lossy_utf8(canonical.native());
  if (portable) {
    auto p = portable->begin();
    auto c = canonical.begin();
    for (; p != portable->end() && c != canonical.end(); ++p, ++c) {
      if (p->empty()) break;  // a trailing separator on the root
      if (*p != *c) return text;
    }
    // False when the path ran out first, as for a parent of the root.
    bool inside = (p == portable->end() || p->empty());
    if (inside) {
      std::string rest;
      for (; c != canonical.end(); ++c) {
        if (c->empty()) continue;
        if (!rest.empty()) rest.push_back('/');
        rest += util::lossy_utf8(c->native());
      }
      return "@pkg/" + rest;
    }
  }
  return text;
}

}  // namespace db
