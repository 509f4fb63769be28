// Relative-path helpers, the containment check, the library root look-up and
// the folder name rules.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "db/data_subtree.hpp"
#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace folders {

// Inserted values are not scanned again, so a folder named "{}" shows up unchanged. Once the
// values run out, further "{}" stay in the text; surplus values are ignored.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (next != values.end() && pattern.compare(i, 2, "{}") == 0) {
      out += *next++;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// Compares whole path components, not characters: "/lib2/a" is not within "/lib". When p is the
// shorter path, dir is not used up and the result is false.
bool lies_within(const fs::path& p, const fs::path& dir) {
  auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end();
}

namespace {

// Move adds one test to those of Reach: the folder must not contain the data directory.
enum class Use { Reach, Move };

Result<fs::path> checked_below_root(const fs::path& root, std::string_view rel, Use use) {
  const std::string label = util::lossy_utf8(rel);
  auto invalid = [&] { return fail(fill(texts::kPathInvalid, {label})); };
  // A NUL would end the path early in system calls, so a different path from the one checked would
  // be used.
  if (rel.find('\0') != std::string_view::npos) return invalid();
  // Joining an absolute path with "/" replaces the root instead of extending it.
  if (!rel.empty() && rel.front() == '/') return invalid();
  // Whole segments are compared, so "a/../b" is refused even though it stays inside, while "..a"
  // is an ordinary name.
  for (std::size_t start = 0;;) {
    std::size_t slash = rel.find('/', start);
    std::string_view seg = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    if (seg == "." || seg == "..") return invalid();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  fs::path p = rel.empty() ? root : root / fs::path(std::string(rel));
  std::error_code ec;
  fs::path croot = fs::canonical(root, ec);
  if (ec) return invalid();
  // Resolves links in the part that exists and appends the rest, so a path that is yet to be
  // created can be checked too.
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return invalid();
  if (!lies_within(resolved, croot)) return fail(fill(texts::kPathOutside, {label}));
  const auto data = db::DataDirInLibrary::of(croot);
  if (data.covers(resolved)) return fail(fill(texts::kPathOutside, {label}));
  if (use == Use::Move && data.held_by(resolved)) return fail(fill(texts::kFolderHoldsAppData, {label}));
  // The path is returned as spelled, not resolved, so a rename acts on a link itself and not on
  // what it points to.
  return p;
}

}  // namespace

Result<fs::path> inside_root(const fs::path& root, std::string_view rel) {
  return checked_below_root(root, rel, Use::Reach);
}

Result<fs::path> movable_inside_root(const fs::path& root, std::string_view rel) {
  return checked_below_root(root, rel, Use::Move);
}

// " \a\b/ " becomes "a/b". White space is trimmed once, before the slashes go, so "/ a" keeps its
// inner space and gives " a". A text of slashes alone gives the root.
std::string norm_rel(std::string_view text) {
  std::string s = util::trim(text);
  for (char& ch : s)
    if (ch == '\\') ch = '/';
  std::size_t b = s.find_first_not_of('/');
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of('/');
  return s.substr(b, e - b + 1);
}

// "a//b" is cut into "a", "" and "b", and the empty piece is dropped. The step to end + 1 after
// the last segment passes n.size() and ends the loop.
std::string clean_rel(std::string_view text) {
  const std::string n = norm_rel(text);
  std::string out;
  std::size_t start = 0;
  while (start <= n.size()) {
    std::size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    std::string_view seg(n.data() + start, end - start);
    if (!seg.empty()) {
      if (!out.empty()) out += '/';
      out += seg;
    }
    start = end + 1;
  }
  return out;
}

// Only the parent is normalised; the name is appended as it is, so callers validate it first or
// take it from an existing path.
std::string join_rel(std::string_view parent, std::string_view name) {
  std::string p = norm_rel(parent);
  if (p.empty()) return std::string(name);
  p += '/';
  p += name;
  return p;
}

std::string parent_of(std::string_view rel) {
  std::string p = norm_rel(rel);
  auto pos = p.rfind('/');
  return pos == std::string::npos ? std::string() : p.substr(0, pos);
}

std::string name_of(std::string_view rel) {
  std::string p = norm_rel(rel);
  auto pos = p.rfind('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

std::string shown(std::string_view rel) { return rel.empty() ? texts::kRootLabel : std::string(rel); }

// The byte after the prefix decides: "ab/c" is not below "a", but "a/c" is. An empty p matches
// only an empty path or one that starts with "/", not the whole library.
bool is_below(std::string_view rel_path, std::string_view p) {
  if (rel_path.size() < p.size() || rel_path.compare(0, p.size(), p) != 0) return false;
  return rel_path.size() == p.size() || rel_path[p.size()] == '/';
}

Result<fs::path> lib_root(db::Conn& c, int64_t library_id) {
  auto st = c.prepare("SELECT path FROM library WHERE id = ?1");
  if (!st) return fail(texts::kLibraryMissing);
  st->bind(1, library_id);
  auto row = st->step();
  if (!row || !*row) return fail(texts::kLibraryMissing);
  auto stored = st->get_text(0);
  if (!stored) return fail(texts::kLibraryMissing);
  std::string text = util::lossy_utf8(db::decode_lib_path(*stored).string());
  // Checked on each call, so a root that has become unreachable is reported before any operation
  // starts. stat follows links, so a linked root is accepted.
  struct stat sb {};
  if (text.empty() || ::stat(text.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
    return fail(fill(texts::kLibraryFolderInaccessible, {text}));
  return fs::path(text);
}

Result<std::string> validate_name(std::string_view proposed) {
  std::string name = util::trim(proposed);
  if (name.empty()) return fail(texts::kFolderNameEmpty);
  // Counts characters after trimming, not bytes, so 120 accented letters are still allowed.
  if (util::char_count(name) > 120) return fail(fill(texts::kFolderNameTooLong, {"120"}));
  // list_folders skips names that begin with a dot, so such a folder would never show up there.
  if (name.front() == '.') return fail(texts::kFolderNameDot);
  // Every character the rules name is ASCII, and no byte of a multi-byte
  // UTF-8 sequence is, so a byte scan finds the first offender.
  for (char ch : name) {
    switch (ch) {
      case '\0': case '\t': case '\n': case '\r':
        return fail(texts::kFolderNameControl);
      case '/': case '\\':
        return fail(texts::kFolderNameSlash);
      case ':':
        return fail(texts::kFolderNameColon);
      case '"': case '*': case '<': case '>': case '?': case '|':
        return fail(fill(texts::kFolderNameChar, {std::string_view(&ch, 1)}));
      default:
        break;
    }
  }
  return name;
}

}  // namespace folders
