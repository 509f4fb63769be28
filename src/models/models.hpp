// Records that carry library data between the index, the commands and the page.
// Each serialises to JSON with snake_case members in the declared order
// (write_json), or as a generic value with keys ascending (to_json, used when a
// record is placed inside an object assembled at run time).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace models {

struct Tag {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  int64_t count = 0;
};

struct Asset {
  std::string id;
  int64_t library_id = 0;
  std::string rel_path;
  std::string name;
  std::string ext;
  std::string kind;
  int64_t size = 0;
  int64_t mtime = 0;
  int64_t ctime = 0;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<int64_t> duration_ms;
  bool favorite = false;
  bool missing = false;
  int64_t created_at = 0;
  std::vector<Tag> tags;
  std::optional<std::string> color;
  std::optional<std::string> color_family;
};

struct Library {
  int64_t id = 0;
  std::string path;
  std::string name;
  int64_t added_at = 0;
  std::optional<int64_t> last_scanned_at;
  bool active = false;
  int64_t asset_count = 0;
};

struct SmartFolder {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::string rules_json;
  bool enabled = true;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct SearchResult {
  std::vector<Asset> assets;
  int64_t total = 0;
  double elapsed_ms = 0;
  int64_t elapsed_us = 0;
  std::string query;
  std::vector<std::string> kinds;
  std::vector<std::string> tag_ids;
};

struct ScanResult {
  int64_t total = 0;
  int64_t added = 0;
  int64_t updated = 0;
  int64_t unchanged = 0;
  int64_t moved = 0;
  int64_t missing = 0;
  std::map<std::string, int64_t> by_kind;  // keys ascending
};

struct DupGroup {
  std::string hash;
  int64_t size = 0;
  int64_t count = 0;
  int64_t wasted = 0;
  std::vector<Asset> items;
};

struct DuplicatesReport {
  int64_t library_id = 0;
  int64_t candidate_files = 0;
  int64_t group_count = 0;
  int64_t duplicate_files = 0;
  int64_t total_wasted = 0;
  double elapsed_ms = 0;
  std::vector<DupGroup> groups;
};

struct FolderInfo {
  std::string rel_path;
  std::string name;
  int64_t depth = 0;
  bool has_children = false;
};

struct CanvasNodeState {
  std::string node_key;
  std::optional<double> x;
  std::optional<double> y;
  bool collapsed = false;
};

struct NodePosUpdate {
  std::string node_key;
  double x = 0;
  double y = 0;
};

void write_json(util::JsonWriter& w, const Tag& v);
void write_json(util::JsonWriter& w, const Asset& v);
// The same record with its "tags" member given as JSON text (v.tags unread).
void write_json(util::JsonWriter& w, const Asset& v, std::string_view tags_json);
// An Asset's members as views, for a record written from texts kept
// elsewhere; the same bytes as the Asset's record.
struct AssetFields {
  std::string_view id;
  int64_t library_id = 0;
  std::string_view rel_path, name, ext, kind;
  int64_t size = 0, mtime = 0, ctime = 0;
  std::optional<int64_t> width, height, duration_ms;
  bool favorite = false, missing = false;
  int64_t created_at = 0;
  std::optional<std::string_view> color, color_family;
};
AssetFields fields_of(const Asset& v);
void write_json(util::JsonWriter& w, const AssetFields& v, std::string_view tags_json);
void write_json(util::JsonWriter& w, const Library& v);
void write_json(util::JsonWriter& w, const SmartFolder& v);
void write_json(util::JsonWriter& w, const SearchResult& v);
// The members of a SearchResult that follow "assets", for a reply whose
// assets were written straight from the statement.
void write_search_members(util::JsonWriter& w, const SearchResult& v);
void write_json(util::JsonWriter& w, const ScanResult& v);
void write_json(util::JsonWriter& w, const DupGroup& v);
void write_json(util::JsonWriter& w, const DuplicatesReport& v);
void write_json(util::JsonWriter& w, const FolderInfo& v);
void write_json(util::JsonWriter& w, const CanvasNodeState& v);

template <class T>
void write_json(util::JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

// The compact JSON text of a record (or list of records) in declared order.
template <class T>
std::string to_json_text(const T& v) {
  util::JsonWriter w;
  write_json(w, v);
  return w.take();
}

// Generic values, keys ascending.
void to_json(util::Json& j, const Tag& v);
void to_json(util::Json& j, const Asset& v);
void to_json(util::Json& j, const Library& v);
void to_json(util::Json& j, const ScanResult& v);

// Reads one canvas update: an object {"node_key", "x", "y"} (other members
// ignored) or an array [key, x, y].
Result<NodePosUpdate> node_pos_update_from_json(const util::Json& j);

}  // namespace models
