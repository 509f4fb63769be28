// The self-test frame: the read-only snapshot of the tested folder, and the
// run that opens its own connection, lets every step add its members to the
// report in order and returns the report as pretty JSON.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>

#include "db/db.hpp"
#include "db/locations.hpp"
#include "selftest/selftest.hpp"
#include "selftest/steps.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace selftest {

namespace {

struct FileRecord {
  std::string rel;
  int64_t size = 0;
  int64_t mtime_ms = 0;
};

// Depth-first over one folder; unreadable folders are skipped, links are
// never followed.
Status walk(const std::string& dir, const std::string& rel_prefix, std::vector<FileRecord>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(std::move(name), e->d_type);
  }
  ::closedir(d);
  for (const auto& [name, type] : entries) {
    std::string full = dir == "/" ? "/" + name : dir + "/" + name;
    std::string rel = rel_prefix.empty() ? name : rel_prefix + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      int err = errno;
      // Only a file that is counted must have readable metadata.
      if (type != DT_REG || err == ENOENT) continue;
      return fail(std::error_code(err, std::generic_category()).message());
    }
    if (S_ISDIR(st.st_mode)) {
      auto sub = walk(full, rel, out);
      if (!sub) return sub;
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({util::lossy_utf8(rel), static_cast<int64_t>(st.st_size),
                     db::ms_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
    }
  }
  return {};
}

}  // namespace

Result<util::Json> snapshot(const std::string& folder) {
  std::vector<FileRecord> files;
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!root.empty()) ST_TRY(walk(root, "", files));
  std::sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
    return std::tie(a.rel, a.size, a.mtime_ms) < std::tie(b.rel, b.size, b.mtime_ms);
  });
  std::string lines;
  int64_t size_sum = 0;
  for (const auto& f : files) {
    lines += f.rel + "|" + std::to_string(f.size) + "|" + std::to_string(f.mtime_ms) + "\n";
    size_sum += f.size;
  }
  return util::Json{{"digest", util::sha256_hex(lines)},
                    {"file_count", static_cast<int64_t>(files.size())},
                    {"size_sum", size_sum}};
}

Result<std::string> run(const std::string& folder) {
  using namespace detail;
  ST_LET(before, snapshot(folder));
  ST_LET(conn, db::open());
  Run r{conn};
  ST_TRY(index_checks(r, folder, before));
  ST_TRY(video_samples(r));
  ST_TRY(duplicates_check(r));
  ST_TRY(cleanup_check(r));
  ST_TRY(diagnostics_check(r));
  ST_TRY(folder_sync_check(r));
  formats_check(r);
  ST_TRY(dragdrop_check(r));
  closing_facts(r);
  try {
    return util::dump_pretty(r.report);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace selftest
