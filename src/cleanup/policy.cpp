/*
 * Ties each policy id to a label and to the order in which the copies of a group are ranked, and
 * formats byte counts. The table serves validation and the descriptor list, while labelling and
 * sorting compare ids on their own and treat an unknown id as keep_shortest. A caller that must
 * refuse bad ids therefore has to ask valid_policy first.
 */
#include "cleanup/policy.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "util/texts.hpp"

namespace cleanup {

namespace {

struct Policy {
  const char* id;
  const char* label;
};

// A row added here alone passes valid_policy but is labelled and sorted as keep_shortest until
// policy_label and sort_keep get a branch for it.
constexpr std::array<Policy, 3> kPolicies{{
    {"keep_shortest", texts::kPolicyShortest},
    {"keep_oldest", texts::kPolicyOldest},
    {"keep_newest", texts::kPolicyNewest},
}};

}  // namespace

bool valid_policy(std::string_view policy) {
  return std::any_of(kPolicies.begin(), kPolicies.end(), [&](const Policy& p) { return policy == p.id; });
}

std::string policy_label(std::string_view policy) {
  if (policy == "keep_oldest") return texts::kPolicyOldest;
  if (policy == "keep_newest") return texts::kPolicyNewest;
  return texts::kPolicyShortest;
}

util::Json policy_descriptors() {
  util::Json out = util::Json::array();
  for (const auto& p : kPolicies) out.push_back({{"id", p.id}, {"label", p.label}});
  return out;
}

void sort_keep(std::vector<models::Asset>& members, std::string_view policy) {
  // std::string comparison is by unsigned bytes, a proper prefix first.
  if (policy == "keep_oldest") {
    std::stable_sort(members.begin(), members.end(), [](const models::Asset& a, const models::Asset& b) {
      if (a.mtime != b.mtime) return a.mtime < b.mtime;
      return a.rel_path < b.rel_path;
    });
  } else if (policy == "keep_newest") {
    std::stable_sort(members.begin(), members.end(), [](const models::Asset& a, const models::Asset& b) {
      if (a.mtime != b.mtime) return a.mtime > b.mtime;
      return a.rel_path < b.rel_path;
    });
  } else {
    std::stable_sort(members.begin(), members.end(), [](const models::Asset& a, const models::Asset& b) {
      // size() counts bytes, not characters: "é.jpg" in UTF-8 takes 6 and ranks after "z.jpg" with
      // 5.
      if (a.rel_path.size() != b.rel_path.size()) return a.rel_path.size() < b.rel_path.size();
      return a.rel_path < b.rel_path;
    });
  }
}

std::string human(uint64_t bytes) {
  constexpr double kKiB = 1024.0;
  char buf[64];
  const double b = static_cast<double>(bytes);
  // The unit is picked from the exact count before rounding, so 1048575 stays in the KB branch and
  // prints "1024.0 KB".
  if (bytes < 1024ull) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024ull * 1024) std::snprintf(buf, sizeof buf, "%.1f KB", b / kKiB);
  else if (bytes < 1024ull * 1024 * 1024) std::snprintf(buf, sizeof buf, "%.1f MB", b / (kKiB * kKiB));
  else std::snprintf(buf, sizeof buf, "%.2f GB", b / (kKiB * kKiB * kKiB));
  return buf;
}

}  // namespace cleanup
