/*
 * Stores the record of a cleanup batch as JSON in the batch folder, reads it back under strict
 * checks, and lists the batches in the safe trash. manifest_text fixes the member order and
 * write_manifest puts that text on disk; read_manifest accepts it again only if the required
 * members have the right types and each item's paths fit the batch folder and the library.
 * list_batches reads each folder this way and falls back on damaged_summary when a manifest is
 * present but refused. Nothing is held in memory between calls, so the folders on disk are the
 * only state, and a member added to the writer needs its counterpart in the reader.
 */
#include "cleanup/manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "db/locations.hpp"
#include "util/numbers.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace cleanup {

fs::path safe_trash_root() { return db::data_dir() / "safe-trash"; }

// Remembers the latest segment that is neither empty nor ".": "a/b/./" gives "b", while "a/.."
// gives an empty text because ".." names no file.
std::string last_component(const std::string& rel_path) {
  std::string_view rest(rel_path);
  std::string_view last;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (!seg.empty() && seg != ".") last = seg;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (last == "..") return "";
  return util::lossy_utf8(last);
}

// The time stands first so that time_in_id can recover it when the manifest cannot be read; the
// random digits tell apart batches made in the same millisecond.
Result<std::string> new_batch_id() {
  auto uuid = util::uuid_v4();
  if (!uuid) return fail(uuid.error());
  // The first group of the hyphenated form has 8 digits, so these 6 are the
  // same as those of the simple form.
  return "clean-" + std::to_string(db::now_ms()) + "-" + uuid->substr(0, 6);
}

namespace {

using OJson = nlohmann::ordered_json;

// A NUL is refused because the system calls end a path there, so the name opened would differ from
// the name checked.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Compares whole segments, so "a/../b" is refused while "a..b/c" passes. Empty and "." segments
// pass too, since they do not climb.
bool stays_below(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  while (true) {
    auto slash = rel.find('/');
    // Without a further slash, substr takes the whole rest, so the last segment is checked before
    // the loop ends.
    if (rel.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    rel.remove_prefix(slash + 1);
  }
}

// Needs m.library_root, which must therefore be read before the items. A relative root is refused
// because it would depend on the process's working directory. The joined path is compared in its
// lossy UTF-8 form, since JSON text cannot hold raw invalid bytes.
bool item_in_place(const Manifest& m, const ManifestItem& it) {
  return plain_file_name(it.trash_name) && stays_below(it.rel_path) && fs::path(m.library_root).is_absolute() &&
         it.orig_abs == util::lossy_utf8((fs::path(m.library_root) / it.rel_path).native());
}

// Strict member readers: an absent member or one of another type gives false and leaves out
// unchanged; no value is converted from one type to another.
template <class T>
bool take(const util::Json& obj, const char* key, T& out);

template <>
bool take(const util::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

template <>
bool take(const util::Json& obj, const char* key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return false;
  // A larger unsigned number would turn negative in the conversion, so 9223372036854775808, one
  // above INT64_MAX, is refused.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
  out = it->get<int64_t>();
  return true;
}

// Searches at every depth for the marker left by the parser. One repeated key anywhere refuses the
// whole manifest, because it would be unclear which of its values counts.
bool has_duplicates(const util::Json& j) {
  if (j.is_object()) {
    if (j.contains(util::kDuplicateMarker)) return true;
    for (const auto& [k, v] : j.items())
      if (has_duplicates(v)) return true;
  } else if (j.is_array()) {
    for (const auto& v : j)
      if (has_duplicates(v)) return true;
  }
  return false;
}

bool read_whole(const fs::path& p, std::string& out) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type check
  // then uses the open descriptor, so it applies to the very file that is read.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    // read may return less than asked for, so only 0 means the end. After an error, out may hold
    // part of the text and must not be used.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

// Position 1 with "a/b.jpg" gives "01-b.jpg", position 100 gives "100-b.jpg". The number keeps
// equal names from different folders apart, and keeps a library file called "manifest.json" from
// clashing with the batch's own manifest.
std::string trash_name(std::size_t position, const std::string& rel_path) {
  char num[24];
  std::snprintf(num, sizeof num, "%02zu", position);
  std::string name = last_component(rel_path);
  return std::string(num) + "-" + (name.empty() ? "file" : name);
}

std::string manifest_text(const Manifest& m) {
  OJson items = OJson::array();
  for (const auto& it : m.items) {
    OJson i;
    i["asset_id"] = it.asset_id;
    i["rel_path"] = it.rel_path;
    i["orig_abs"] = it.orig_abs;
    i["trash_name"] = it.trash_name;
    i["size"] = it.size;
    i["hash"] = it.hash;
    items.push_back(std::move(i));
  }
  OJson kept = OJson::array();
  // The kept entries use another JSON type, so they pass through text to enter the ordered one.
  for (const auto& k : m.kept) kept.push_back(OJson::parse(util::dump_compact(k)));
  OJson o;
  o["batch_id"] = m.batch_id;
  o["created_at"] = m.created_at;
  o["policy"] = m.policy;
  o["policy_label"] = m.policy_label;
  o["library_id"] = m.library_id;
  o["library_root"] = m.library_root;
  o["total_bytes"] = m.total_bytes;
  o["items"] = std::move(items);
  o["kept"] = std::move(kept);
  o["restored"] = m.restored;
  o["restored_at"] = m.restored_at ? OJson(*m.restored_at) : OJson(nullptr);
  o["rolled_back"] = m.rolled_back;
  o["note"] = m.note ? OJson(*m.note) : OJson(nullptr);
  // With the default handler, dump throws on invalid UTF-8; replacing the bad bytes also keeps the
  // text acceptable to read_manifest, which demands valid UTF-8.
  return o.dump(2, ' ', false, OJson::error_handler_t::replace);
}

Status write_manifest(const fs::path& batch_dir, const Manifest& m) {
  const std::string text = manifest_text(m);
  // An existing manifest is truncated and written anew.
  int fd = ::open((batch_dir / "manifest.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::generic_category().message(errno));
  ssize_t n;
  do n = ::write(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  // A short write sets no errno, so it is reported as a full disk. The first error is the one
  // kept, and the descriptor is closed in each case.
  int err = n < 0 ? errno : n != static_cast<ssize_t>(text.size()) ? ENOSPC : 0;
  // execute starts moving files as soon as this function succeeds, so the content must have been
  // flushed by then.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail(std::generic_category().message(err));
  return {};
}

std::optional<Manifest> read_manifest(const fs::path& batch_dir) {
  std::string text;
  if (!read_whole(batch_dir / "manifest.json", text) || !util::is_valid_utf8(text)) return std::nullopt;
  auto parsed = util::parse_json_marking_duplicates(text);
  if (!parsed || !parsed->is_object() || has_duplicates(*parsed)) return std::nullopt;
  const util::Json& j = *parsed;
  Manifest m;
  if (!take(j, "batch_id", m.batch_id) || !take(j, "created_at", m.created_at) || !take(j, "policy", m.policy) ||
      !take(j, "policy_label", m.policy_label) || !take(j, "library_id", m.library_id) ||
      !take(j, "library_root", m.library_root) || !take(j, "total_bytes", m.total_bytes))
    return std::nullopt;
  auto items = j.find("items");
  if (items == j.end() || !items->is_array()) return std::nullopt;
  // A single bad item refuses the whole manifest, so no caller gets a partial list of files. The
  // check relies on library_root having been read above.
  for (const auto& it : *items) {
    if (!it.is_object()) return std::nullopt;
    ManifestItem mi;
    if (!take(it, "asset_id", mi.asset_id) || !take(it, "rel_path", mi.rel_path) ||
        !take(it, "orig_abs", mi.orig_abs) || !take(it, "trash_name", mi.trash_name) ||
        !take(it, "size", mi.size) || !take(it, "hash", mi.hash) || !item_in_place(m, mi))
      return std::nullopt;
    m.items.push_back(std::move(mi));
  }
  // From here on the members are optional: an absent one keeps its default, but one of the wrong
  // type still refuses the manifest. For restored_at and note, null counts as absent, which is how
  // manifest_text writes an unset value.
  if (auto k = j.find("kept"); k != j.end()) {
    if (!k->is_array()) return std::nullopt;
    for (const auto& v : *k) m.kept.push_back(v);
  }
  if (auto r = j.find("restored"); r != j.end()) {
    if (!r->is_boolean()) return std::nullopt;
    m.restored = r->get<bool>();
  }
  if (auto r = j.find("restored_at"); r != j.end() && !r->is_null()) {
    int64_t v;
    if (!take(j, "restored_at", v)) return std::nullopt;
    m.restored_at = v;
  }
  if (auto r = j.find("rolled_back"); r != j.end()) {
    if (!r->is_boolean()) return std::nullopt;
    m.rolled_back = r->get<bool>();
  }
  if (auto n = j.find("note"); n != j.end() && !n->is_null()) {
    if (!n->is_string()) return std::nullopt;
    m.note = n->get<std::string>();
  }
  return m;
}

bool manifest_present(const fs::path& batch_dir) {
  struct stat st {};
  // lstat does not follow links, so a dangling link named "manifest.json" counts as present and
  // the batch is listed as damaged instead of disappearing from the list.
  return ::lstat((batch_dir / "manifest.json").c_str(), &st) == 0;
}

namespace {

// The creation time in a batch id ("clean-" + milliseconds + "-" + ...), or 0.
int64_t time_in_id(std::string_view id) {
  if (!id.starts_with("clean-")) return 0;
  id.remove_prefix(6);
  int64_t ms = 0;
  std::size_t digits = 0;
  // At most 18 digits are taken, which cannot overflow int64_t. A number of 19 digits stops at a
  // digit instead of the dash and so gives 0.
  for (; digits < id.size() && digits < 18 && id[digits] >= '0' && id[digits] <= '9'; ++digits)
    ms = ms * 10 + (id[digits] - '0');
  // "clean-1700000000000-a1b2c3" gives 1700000000000; "clean-12", with no second dash, gives 0.
  return digits > 0 && digits < id.size() && id[digits] == '-' ? ms : 0;
}

// A batch folder whose manifest is there but cannot be read: listed with
// "manifest_damaged", the files still lying in it counted as "moved" and
// "total_bytes", so the user sees that they are kept and why the batch
// cannot be restored.
util::Json damaged_summary(const fs::path& dir) {
  int64_t files = 0, bytes = 0;
  std::error_code ec;
  // Counts regular files directly in the folder, leaving out the manifest, links and subfolders. A
  // directory error ends the count with what was found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (it->path().filename() == "manifest.json" || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    ++files;
    bytes = util::sat_add(bytes, static_cast<int64_t>(st.st_size));
  }
  const std::string id = util::lossy_utf8(dir.filename().native());
  // Has the members of a normal summary plus the damage flag. created_at must be an integer,
  // because the sort in list_batches reads it as one.
  return {{"batch_id", id},
          {"created_at", time_in_id(id)},
          {"items", util::Json::array()},
          {"library_id", nullptr},
          {"manifest_damaged", true},
          {"moved", files},
          {"policy", ""},
          {"policy_label", ""},
          {"restored", false},
          {"restored_at", nullptr},
          {"rolled_back", false},
          {"total_bytes", bytes},
          {"trash_dir", util::lossy_utf8(dir.native())}};
}

}  // namespace

util::Json list_batches() {
  const fs::path root = safe_trash_root();
  std::vector<util::Json> batches;
  std::error_code ec;
  // A root that is missing or cannot be opened sets ec, so the loop is skipped and the list is
  // empty.
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    // is_directory follows links, so a link to a folder needs its own test to be left out.
    if (!it->is_directory(tec) || tec || it->is_symlink(tec)) continue;
    auto m = read_manifest(it->path());
    if (!m) {
      // A folder without any manifest is passed over, such as one seen between its creation and
      // the writing of its manifest.
      if (manifest_present(it->path())) batches.push_back(damaged_summary(it->path()));
      continue;
    }
    util::Json items = util::Json::array();
    for (const auto& i : m->items)
      items.push_back({{"asset_id", i.asset_id}, {"name", last_component(i.rel_path)}, {"rel_path", i.rel_path},
                       {"size", i.size}});
    batches.push_back({{"batch_id", m->batch_id},
                       {"created_at", m->created_at},
                       {"items", std::move(items)},
                       {"library_id", m->library_id},
                       {"moved", m->items.size()},
                       {"policy", m->policy},
                       {"policy_label", m->policy_label},
                       {"restored", m->restored},
                       {"restored_at", m->restored_at ? util::Json(*m->restored_at) : util::Json(nullptr)},
                       {"rolled_back", m->rolled_back},
                       {"total_bytes", m->total_bytes},
                       {"trash_dir", util::lossy_utf8(it->path().native())}});
  }
  // Newest first; batches with equal times keep the order in which the directory gave them. A
  // damaged batch with no time in its name has 0 and so comes after those with a positive time.
  std::stable_sort(batches.begin(), batches.end(), [](const util::Json& a, const util::Json& b) {
    return a["created_at"].get<int64_t>() > b["created_at"].get<int64_t>();
  });
  return {{"batches", batches}, {"trash_root", util::lossy_utf8(root.native())}};
}

}  // namespace cleanup
