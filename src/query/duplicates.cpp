/*
 * Finds files of one library with identical content and reports them as groups with the space
 * their extra copies take. The database first narrows the search to files whose recorded size
 * occurs more than once, and only those are read and hashed, on several threads. Grouping, sorting
 * and totals then run on the calling thread. Database errors end the search, whereas a file that
 * cannot be read merely drops out of the groups.
 */
#include "query/duplicates.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/locations.hpp"
#include "query/row.hpp"
#include "query/statement.hpp"
#include "util/numbers.hpp"
#include "util/open_beneath.hpp"
#include "util/pool.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace query {
namespace {

namespace fs = std::filesystem;

// Caps the automatic choice only; a thread count given in the options is used as it is.
constexpr unsigned kMaxHashThreads = 8;

// Digests of the candidates' files, in candidate order; nothing for a file
// that cannot be read. Work is shared by index, so the result does not depend
// on the number of threads.
std::vector<std::optional<std::string>> hash_all(const fs::path& root, const std::vector<models::Asset>& files,
                                                 unsigned threads) {
  // One slot per file, allocated before the threads start, so each index writes its own element
  // without a lock.
  std::vector<std::optional<std::string>> digests(files.size());
  auto hash_one = [&](std::size_t i) {
    // Opened below the root: a file swapped for a link out of the library is not read.
    if (auto fd = util::open_beneath(root, files[i].rel_path)) digests[i] = util::sha256_fd(fd->get());
  };
  // With 16 hardware threads this gives 8; when the count is unknown (0) it gives 1.
  if (threads == 0) threads = std::min(kMaxHashThreads, std::max(1u, std::thread::hardware_concurrency()));
  util::parallel_for(files.size(), threads, hash_one);
  return digests;
}

}  // namespace

Result<models::DuplicatesReport> find_duplicates(db::Conn& c, int64_t library_id, DuplicateOptions options) {
  const auto started = std::chrono::steady_clock::now();

  auto lib = c.prepare("SELECT path FROM library WHERE id = ?1");
  if (!lib) return fail(lib.error());
  lib->bind(1, library_id);
  auto row = lib->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(texts::kNoRows);
  auto stored = lib->get_text(0);
  if (!stored) return fail(stored.error());
  const fs::path root = util::lossy_utf8(db::decode_lib_path(*stored).string());

  // A size that occurs once cannot have a duplicate, so such files are never read. Empty files,
  // which would all match each other, and missing ones are left out in both the outer and the
  // inner query.
  const std::string sql = std::string("SELECT ") + ASSET_COLUMNS +
                          " FROM asset a WHERE a.library_id = ?1 AND a.missing = 0 AND a.size > 0 AND a.size IN "
                          "(SELECT size FROM asset WHERE library_id = ?1 AND missing = 0 AND size > 0 GROUP BY size "
                          "HAVING COUNT(*) >= 2) ORDER BY a.size DESC, a.rel_path ASC";
  auto candidates = read_assets(c, sql, {library_id});
  if (!candidates) return fail(candidates.error());

  models::DuplicatesReport report;
  report.library_id = library_id;
  // Counts files before hashing, so it includes those that turn out unreadable or unique.
  report.candidate_files = static_cast<int64_t>(candidates->size());

  const auto digests = hash_all(root, *candidates, options.threads);
  std::unordered_map<std::string, std::vector<models::Asset>> by_digest;
  // digests and candidates share their indexes. The assets are moved out here, so the candidates
  // must not be used after this loop.
  for (std::size_t i = 0; i < candidates->size(); ++i)
    if (digests[i]) by_digest[*digests[i]].push_back(std::move((*candidates)[i]));

  for (auto& [hash, items] : by_digest) {
    // Same size but different content: the digest has a single file.
    if (items.size() < 2) continue;
    std::stable_sort(items.begin(), items.end(),
                     [](const models::Asset& a, const models::Asset& b) { return a.rel_path < b.rel_path; });
    models::DupGroup g;
    g.hash = hash;
    // The size recorded in the row of the first path, not one measured while hashing.
    g.size = items.front().size;
    g.count = static_cast<int64_t>(items.size());
    // One copy is counted as needed: three files of 100 bytes waste 200.
    g.wasted = util::sat_mul(g.size, g.count - 1);
    // Moved last, because the size and count above are still read from items.
    g.items = std::move(items);
    report.groups.push_back(std::move(g));
  }
  // The map yields groups in no fixed order; since each hash occurs once, the tie-break on it
  // makes the report's order repeatable.
  std::sort(report.groups.begin(), report.groups.end(), [](const models::DupGroup& a, const models::DupGroup& b) {
    if (a.wasted != b.wasted) return a.wasted > b.wasted;
    return a.hash < b.hash;
  });
  for (const auto& g : report.groups) {
    // Counts every member of a group, including the copy that wasted leaves out: three equal files
    // add 3.
    report.duplicate_files += g.count;
    report.total_wasted = util::sat_add(report.total_wasted, g.wasted);
  }
  report.group_count = static_cast<int64_t>(report.groups.size());

  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
  report.elapsed_ms = util::round2(elapsed.count());
  return report;
}

}  // namespace query
