// Keep policies of a duplicate cleanup: which copy of a group stays, the
// record of a file chosen for removal, and the size text used in check
// details.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/models.hpp"
#include "util/json.hpp"

namespace cleanup {

// One file selected for removal. In a plan, name, size and mtime come from
// the index; in a batch, from the disk (see execute).
struct PlanItem {
  std::string asset_id;
  std::string rel_path;
  std::string name;
  std::string group_hash;
  int64_t size = 0;
  int64_t mtime = 0;
};

// True for "keep_shortest", "keep_oldest" and "keep_newest" only (exact text).
bool valid_policy(std::string_view policy);

// The label of "keep_oldest" or "keep_newest"; every other text gets the
// label of "keep_shortest".
std::string policy_label(std::string_view policy);

// [{"id", "label"}] for the three policies, in their fixed order.
util::Json policy_descriptors();

// Stable reorder so that element 0 is the copy to keep: oldest or newest
// mtime (ties by rel_path bytes), else the shortest rel_path (ties by bytes).
void sort_keep(std::vector<models::Asset>& members, std::string_view policy);

// "1023 B", "1.5 KB", "12.0 MB", "1.00 GB".
std::string human(uint64_t bytes);

}  // namespace cleanup
