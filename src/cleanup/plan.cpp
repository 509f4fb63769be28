/*
 * Works out which copies of duplicate files a cleanup would remove, without touching the files.
 * plan resolves the library root, takes the groups from cleanup_groups, sorts each selected group
 * by the policy, keeps the first member and hands the rest to the pre-delete checks.
 * library_root_text and cleanup_groups also serve execute, so a change to either alters what is
 * planned and what is accepted for removal alike.
 */
#include "cleanup/plan.hpp"

#include <algorithm>
#include <chrono>

#include "cleanup/policy.hpp"
#include "cleanup/precheck.hpp"
#include "db/data_subtree.hpp"
#include "db/locations.hpp"
#include "query/duplicates.hpp"
#include "util/numbers.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace cleanup {

// A failed statement, a missing row and an unreadable path all come back under the same "library
// not found" prefix, followed by the particular reason.
Result<std::string> library_root_text(db::Conn& c, int64_t library_id) {
  auto lost = [](const std::string& why) { return fail(texts::kScanLibraryNotFound + why); };
  auto st = c.prepare("SELECT path FROM library WHERE id = ?1");
  if (!st) return lost(st.error());
  st->bind(1, library_id);
  auto row = st->step();
  if (!row) return lost(row.error());
  if (!*row) return lost(texts::kNoRows);
  auto path = st->get_text(0);
  if (!path) return lost(path.error());
  return util::lossy_utf8(db::decode_lib_path(*path).native());
}

Result<models::DuplicatesReport> cleanup_groups(db::Conn& c, int64_t library_id, const std::string& library_root) {
  auto report = query::find_duplicates(c, library_id);
  if (!report) return report;
  const auto own_data = db::DataDirInLibrary::of(library_root);
  // With no data directory inside the library nothing has to be left out, and the figures of the
  // search stand as they are.
  if (!own_data.present()) return report;
  std::erase_if(report->groups, [&](models::DupGroup& g) {
    std::erase_if(g.items, [&](const models::Asset& a) { return own_data.covers_rel(a.rel_path); });
    g.count = static_cast<int64_t>(g.items.size());
    // Recomputed for the copies left: three copies of 100 bytes with one in the data directory
    // become count 2 and wasted 100. With two of them there, count is 1, wasted is 0 and the group
    // is dropped.
    g.wasted = util::sat_mul(g.size, std::max<int64_t>(0, g.count - 1));
    return g.count < 2;
  });
  // The totals must follow the filtered groups, or they would still include the copies left out;
  // plan reports group_count as total_groups.
  report->group_count = static_cast<int64_t>(report->groups.size());
  report->duplicate_files = 0;
  report->total_wasted = 0;
  for (const auto& g : report->groups) {
    report->duplicate_files += g.count;
    report->total_wasted = util::sat_add(report->total_wasted, g.wasted);
  }
  return report;
}

namespace {

util::Json member_json(const models::Asset& a) {
  return {{"asset_id", a.id}, {"mtime", a.mtime}, {"name", a.name}, {"rel_path", a.rel_path}, {"size", a.size}};
}

}  // namespace

Result<util::Json> plan(db::Conn& c, int64_t library_id, const std::string& policy,
                        const std::optional<std::vector<std::string>>& group_hashes) {
  const auto started = std::chrono::steady_clock::now();
  if (!valid_policy(policy)) return fail(texts::kUnknownPolicy + policy);
  auto root = library_root_text(c, library_id);
  if (!root) return fail(root.error());
  auto report = cleanup_groups(c, library_id, *root);
  if (!report) return fail(report.error());

  // An empty list means no filter, the same as an absent one. A hash that matches no group selects
  // nothing and raises no error.
  const bool filtered = group_hashes && !group_hashes->empty();
  util::Json groups = util::Json::array(), items = util::Json::array(), kept = util::Json::array();
  std::vector<PlanItem> removals;
  int64_t freed = 0;
  for (const auto& g : report->groups) {
    if (filtered && std::find(group_hashes->begin(), group_hashes->end(), g.hash) == group_hashes->end()) continue;
    std::vector<models::Asset> members = g.items;
    // front() below needs at least one member.
    if (members.empty()) continue;
    sort_keep(members, policy);
    util::Json keep = member_json(members.front());
    util::Json top_kept = keep;
    top_kept["group_hash"] = g.hash;
    kept.push_back(std::move(top_kept));
    util::Json remove = util::Json::array();
    // Index 0 is the copy that stays. A group of four copies of 10 bytes gives three removals and
    // adds 30 to freed.
    for (std::size_t i = 1; i < members.size(); ++i) {
      const auto& a = members[i];
      removals.push_back({a.id, a.rel_path, a.name, g.hash, a.size, a.mtime});
      // Uses the size held in the index, whereas execute measures the files on disk, so the two
      // figures can differ if a file has changed since.
      freed = util::sat_add(freed, a.size);
      remove.push_back(member_json(a));
      util::Json item = member_json(a);
      item["hash"] = g.hash;
      items.push_back(std::move(item));
    }
    groups.push_back({{"count", g.count},
                      {"hash", g.hash},
                      {"kept", std::move(keep)},
                      {"remove", std::move(remove)},
                      {"size", g.size},
                      {"wasted", g.wasted}});
  }
  // Failed checks do not fail the plan: they are reported under "precheck" beside the full list of
  // removals.
  const Precheck checks = run_precheck(*root, removals);
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

  // Must be read before groups is moved into the result. It serves as keep_count too, because each
  // selected group keeps exactly one copy.
  const auto selected = groups.size();
  return util::Json{{"elapsed_ms", util::round2(elapsed)},
                    {"freed_bytes", freed},
                    {"groups", std::move(groups)},
                    {"items", std::move(items)},
                    {"keep_count", selected},
                    {"kept", std::move(kept)},
                    {"library_id", library_id},
                    {"library_root", *root},
                    {"policies", policy_descriptors()},
                    {"policy", policy},
                    {"policy_label", policy_label(policy)},
                    {"precheck", precheck_json(checks)},
                    {"remove_count", removals.size()},
                    {"selected_groups", selected},
                    {"total_groups", report->group_count}};
}

}  // namespace cleanup
