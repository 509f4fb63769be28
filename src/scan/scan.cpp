// The library scan in its phases: root, walk, stored rows, classification,
// move detection, measurement (decoding and media-tool fallbacks on a worker
// pool), and one transaction for every write.
#include "scan/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "color/color.hpp"
#include "color/decoder.hpp"
#include "db/data_subtree.hpp"
#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "models/classify.hpp"
#include "preview/tool.hpp"
#include "scan/failures.hpp"
#include "scan/walk.hpp"
#include "util/open_beneath.hpp"
#include "util/pool.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace scan {
namespace {

// What is known of a file's content, as stored or as this run measures it.
struct Measured {
  std::optional<int64_t> width, height, duration_ms;
  std::optional<std::string> color, color_family;
  // The stored row already holds exactly what the upsert would write (a
  // present row whose measurements are all known to fail): nothing to write.
  bool as_stored = false;
};

// One regular file of this walk, with what the index knows of it.
struct Entry {
  WalkedFile file;
  std::string_view kind;  // static text from classify()
  // The stored row of the same path: none, one whose size or mtime differs,
  // or one that matches.
  enum class Stored : uint8_t { None, Changed, Same } stored = Stored::None;
  bool stored_missing = false;
  // Only for entries this run writes: the stored measurements of a matching
  // row, else none yet. Most entries of a rescan are not written, so they
  // carry nothing.
  std::unique_ptr<Measured> m;
};

// A stored row whose path the walk did not find.
struct Vanished {
  std::string rel_path;
  int64_t size;
  int64_t mtime;
  std::string kind;
};

using MoveKey = std::tuple<int64_t, int64_t, std::string_view>;  // size, mtime, kind

struct Move {
  std::string old_id;
  const std::string* old_path;
  std::size_t pos;
};

// ext_of() for a file name, without the Unicode machinery when the
// extension is plain ASCII (nearly always): the same text either way.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext(name.substr(dot + 1));
  for (char& ch : ext) {
    if (static_cast<unsigned char>(ch) >= 0x80) return models::ext_of(name);
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return ext;
}

// Walk positions by rel_path: open addressing over the entries' own texts,
// so looking up a stored row allocates nothing.
class PathIndex {
 public:
  explicit PathIndex(std::size_t n) : slots_(std::bit_ceil(2 * n + 2)) {}

  // Adds pos under its path; false when the path is there already.
  bool insert(const std::vector<Entry>& entries, std::size_t pos) {
    const std::string& key = entries[pos].file.rel_path;
    const uint64_t h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & mask(); ; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.pos == 0) {
        s = {h, static_cast<uint32_t>(pos + 1)};
        return true;
      }
      if (s.hash == h && entries[s.pos - 1].file.rel_path == key) return false;
    }
  }

  std::optional<std::size_t> find(const std::vector<Entry>& entries, std::string_view key) const {
    const uint64_t h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & mask(); ; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.pos == 0) return std::nullopt;
      if (s.hash == h && entries[s.pos - 1].file.rel_path == key) return s.pos - 1;
    }
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t pos = 0;  // walk position + 1; 0 marks an empty slot
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::vector<Slot> slots_;
};

// Measurements an entry still lacks.
struct Needs {
  bool dims = false;
  bool color = false;
  bool duration = false;
  bool any() const { return dims || color || duration; }
  bool in_process() const { return dims || color; }
};

Needs needs_of(std::string_view kind, const Measured& m) {
  const bool image = kind == "image";
  const bool timed = kind == "video" || kind == "audio";
  return {image && (!m.width || !m.height), image && !m.color_family, timed && !m.duration_ms};
}

// What the in-process decoder found.
struct Decoded {
  std::optional<std::pair<int64_t, int64_t>> dims;
  std::optional<std::pair<std::string, std::string>> color;
};

Decoded decode(int file, Needs n) {
  Decoded d;
  if (n.color) {
    // One opening gives the header's size and the pixels for the colour.
    auto p = color::probe_image(file, color::kSampleSide);
    if (n.dims) d.dims = p.dims;
    if (p.reduced) d.color = color::color_of_rgba(p.reduced->pixels.data(), p.reduced->pixels.size() / 4);
  } else if (n.dims) {
    d.dims = color::decoder_dims(file);
  }
  return d;
}

// What the media tool said about a fallback measurement: true measured,
// false refused; nothing when it was not asked (not needed, remembered as
// failed, or no tool to ask).
struct Verdicts {
  std::optional<bool> dims, duration;
};

// What the entry lacks, less what failed before for the file as it is now.
Needs still_needed(const Entry& e, const FailureMemory& memory) {
  Needs n = needs_of(e.kind, *e.m);
  const FileStamp stamp{e.file.size, e.file.mtime};
  if (n.dims && memory.remembered(e.file.rel_path, Measure::Dims, stamp)) n.dims = false;
  if (n.duration && memory.remembered(e.file.rel_path, Measure::Duration, stamp)) n.duration = false;
  return n;
}

// Measures what the entry still needs, media-tool fallbacks included.
// Touches only the entry, so entries are measured on several threads at once.
Verdicts measure(Entry& e, const std::filesystem::path& root, const FailureMemory& memory) {
  if (!e.m) e.m = std::make_unique<Measured>();
  Measured& m = *e.m;
  Needs n = still_needed(e, memory);
  if (!n.any()) return {};
  m.as_stored = false;
  // Every measurement reads this one open below the root: a file swapped for
  // a link out of the library after the walk is not measured at all.
  auto opened = util::open_beneath(root, e.file.raw_rel.empty() ? e.file.rel_path : e.file.raw_rel);
  if (!opened) return {};
  const int file = opened->get();
  Decoded d = n.in_process() ? decode(file, n) : Decoded{};
  Verdicts v;
  if (n.dims) {
    if (d.dims) {
      v.dims = true;
    } else {
      auto answer = preview::ask_dims(file);
      if (answer.asked) v.dims = answer.value.has_value();
      d.dims = answer.value;
    }
    if (d.dims) {
      m.width = d.dims->first;
      m.height = d.dims->second;
    }
  }
  if (n.color) {
    if (!d.color) d.color = preview::color_via_helper(file);
    if (d.color) {
      m.color = std::move(d.color->first);
      m.color_family = std::move(d.color->second);
    } else {
      m.color_family = "unknown";
    }
  }
  if (n.duration) {
    auto answer = preview::ask_duration(file);
    if (answer.asked) v.duration = answer.value.has_value();
    m.duration_ms = answer.value;
  }
  return v;
}

// Stores what the tool's verdicts teach about the file.
Status remember(FailureMemory& memory, const Entry& e, const Verdicts& v) {
  const FileStamp stamp{e.file.size, e.file.mtime};
  for (auto [verdict, m] : {std::pair{v.dims, Measure::Dims}, std::pair{v.duration, Measure::Duration}}) {
    if (!verdict) continue;
    auto r = *verdict ? memory.forget(e.file.rel_path, m) : memory.record(e.file.rel_path, m, stamp);
    if (!r) return r;
  }
  return {};
}

// Measures the entries at the given positions on the worker pool, each in
// its own slot, so the outcome equals measuring them one by one in order.
// Entries whose every lacking value is known to fail are sorted out first:
// they cost no task, and a rescan that has nothing else to measure starts
// no thread.
std::vector<Verdicts> measure_all(std::vector<Entry>& entries, const std::vector<std::size_t>& positions,
                                  const std::filesystem::path& root, const FailureMemory& memory,
                                  unsigned workers) {
  std::vector<Verdicts> verdicts(positions.size());
  std::vector<std::size_t> jobs;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    Entry& e = entries[positions[k]];
    if (!e.m) e.m = std::make_unique<Measured>();
    if (still_needed(e, memory).any()) jobs.push_back(k);
  }
  util::parallel_for(jobs.size(), workers, [&](std::size_t j) {
    const std::size_t k = jobs[j];
    verdicts[k] = measure(entries[positions[k]], root, memory);
  });
  return verdicts;
}

// The stored rows of the library, each matched against the walk: a row of a
// walked path marks its entry (and lends it its measurements when size and
// mtime agree); the others are returned as vanished unless already missing.
// A row that cannot be read (a NULL where a value is required, a wrong type)
// takes no part.
Result<std::vector<Vanished>> match_stored(db::Conn& c, int64_t library_id, std::vector<Entry>& entries,
                                           const PathIndex& index) {
  auto st = c.prepare(
      "SELECT rel_path, size, mtime, width, height, duration_ms, color, color_family, missing, kind, ctime, name, "
      "ext FROM asset WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::vector<Vanished> vanished;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto rel = st->get_text_view(0);
    auto size = st->get_int(1);
    auto mtime = st->get_int(2);
    auto width = st->get_opt_int(3);
    auto height = st->get_opt_int(4);
    auto duration = st->get_opt_int(5);
    auto color = st->get_opt_text(6);
    auto family = st->get_opt_text(7);
    auto missing = st->get_int(8);
    auto kind = st->get_text_view(9);
    if (!rel || !size || !mtime || !width || !height || !duration || !color || !family || !missing || !kind)
      continue;
    auto pos = index.find(entries, *rel);
    if (!pos) {
      if (*missing == 0) vanished.push_back({std::string(*rel), *size, *mtime, std::string(*kind)});
      continue;
    }
    Entry& e = entries[*pos];
    e.stored_missing = *missing != 0;
    if (*size != e.file.size || *mtime != e.file.mtime) {
      e.stored = Entry::Stored::Changed;
      continue;
    }
    e.stored = Entry::Stored::Same;
    // Rewritten (and measured where values lack) only when the row is
    // missing or an image lacks its size or colour family.
    if (e.stored_missing || (e.kind == "image" && (!*width || !*family))) {
      auto ctime = st->get_int(10);
      auto name = st->get_text_view(11);
      auto ext = st->get_text_view(12);
      const bool as_stored = !e.stored_missing && ctime && *ctime == e.file.ctime && *kind == e.kind && name &&
                             *name == e.file.name() && ext && *ext == extension_of(e.file.name());
      e.m = std::make_unique<Measured>(
          Measured{*width, *height, *duration, std::move(*color), std::move(*family), as_stored});
    }
  }
  return vanished;
}

constexpr const char* kUpsert =
    "INSERT INTO asset(id, library_id, rel_path, name, ext, kind, size, mtime, ctime, width, height, duration_ms, "
    "color, color_family, favorite, missing, created_at) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0, 0, ?15) "
    "ON CONFLICT(library_id, rel_path) DO UPDATE SET name = excluded.name, ext = excluded.ext, "
    "kind = excluded.kind, size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime, "
    "width = excluded.width, height = excluded.height, duration_ms = excluded.duration_ms, "
    "color = excluded.color, color_family = excluded.color_family, missing = 0";

Status upsert(db::Stmt& st, int64_t library_id, const Entry& e, int64_t now) {
  const Measured& m = *e.m;
  st.reset();
  st.bind(1, models::asset_id(library_id, e.file.rel_path))
      .bind(2, library_id)
      .bind(3, e.file.rel_path)
      .bind(4, e.file.name())
      .bind(5, extension_of(e.file.name()))
      .bind(6, e.kind)
      .bind(7, e.file.size)
      .bind(8, e.file.mtime)
      .bind(9, e.file.ctime)
      .bind(10, m.width)
      .bind(11, m.height)
      .bind(12, m.duration_ms)
      .bind(13, m.color)
      .bind(14, m.color_family)
      .bind(15, now);
  return st.run();
}

}  // namespace

Result<models::ScanResult> scan_library(db::Conn& c, int64_t library_id, const Progress& progress,
                                        const ScanOptions& options) {
  auto report = [&](uint64_t done) {
    if (progress) progress(done);
  };
  // A folder rename or move that a kill cut short is finished first, so its
  // files keep their rows instead of being paired anew.
  folders::finish_interrupted_changes(c, library_id);

  // 1. Root.
  std::string stored;
  {
    auto st = c.prepare("SELECT path FROM library WHERE id = ?1");
    if (!st) return fail(texts::kScanLibraryNotFound + st.error());
    st->bind(1, library_id);
    auto row = st->step();
    if (!row) return fail(texts::kScanLibraryNotFound + row.error());
    if (!*row) return fail(std::string(texts::kScanLibraryNotFound) + texts::kNoRows);
    auto text = st->get_text(0);
    if (!text) return fail(texts::kScanLibraryNotFound + text.error());
    stored = std::move(*text);
  }
  const std::filesystem::path root = db::decode_lib_path(stored);
  struct stat root_st {};
  if (root.empty() || ::stat(root.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode))
    return fail(texts::kScanRootInaccessible + util::lossy_utf8(root.native()));

  // 3. Walk. Two names that differ only in invalid UTF-8 read alike as text;
  // the first one found keeps the path, so one rel_path is one file.
  std::vector<Entry> entries;
  std::optional<PathIndex> index;
  {
    // The application's data directory is no library content, also where
    // the library holds it.
    const auto own_data = db::DataDirInLibrary::of(root);
    auto walked = walk_library(root, options.workers, own_data.rel());
    entries.reserve(walked.size());
    index.emplace(walked.size());
    for (auto& f : walked) {
      Entry& e = entries.emplace_back();
      e.file = std::move(f);
      if (!index->insert(entries, entries.size() - 1)) {
        entries.pop_back();
        continue;
      }
      e.kind = models::classify(extension_of(e.file.name()));
    }
  }

  // 2. Stored rows, matched against the walk as they are read, so the rows of
  // unchanged files are never copied.
  auto vanished_or = match_stored(c, library_id, entries, *index);
  if (!vanished_or) return fail(vanished_or.error());
  const std::vector<Vanished>& vanished = *vanished_or;
  index.reset();

  // 4. Scan instant.
  const int64_t now = db::now_ms();

  // 5. Classification.
  models::ScanResult result;
  result.total = static_cast<int64_t>(entries.size());
  std::vector<std::size_t> write_list;
  {
    // Kinds are static texts, so counting by their address needs no lookup.
    std::vector<std::pair<std::string_view, int64_t>> kinds;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      auto k = std::find_if(kinds.begin(), kinds.end(), [&](const auto& p) { return p.first.data() == e.kind.data(); });
      if (k == kinds.end()) kinds.emplace_back(e.kind, 1);
      else ++k->second;
      switch (e.stored) {
        case Entry::Stored::None:
          ++result.added;
          write_list.push_back(i);
          break;
        case Entry::Stored::Changed:
          ++result.updated;
          write_list.push_back(i);
          break;
        case Entry::Stored::Same:
          ++result.unchanged;
          if (e.m) write_list.push_back(i);
          break;
      }
    }
    for (const auto& [kind, n] : kinds) result.by_kind[std::string(kind)] += n;
  }

  // 6. Moves: one vanished row and one new file sharing size, mtime and kind.
  std::vector<Move> moves;
  std::unordered_set<std::string_view> moved_from;
  if (!vanished.empty()) {
    std::map<MoveKey, std::vector<const Vanished*>> gone;
    for (const Vanished& v : vanished) gone[{v.size, v.mtime, v.kind}].push_back(&v);
    std::map<MoveKey, std::vector<std::size_t>> fresh;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (e.stored == Entry::Stored::None) fresh[{e.file.size, e.file.mtime, e.kind}].push_back(i);
    }
    for (const auto& [key, olds] : gone) {
      if (olds.size() != 1) continue;
      auto f = fresh.find(key);
      if (f == fresh.end() || f->second.size() != 1) continue;
      moves.push_back({models::asset_id(library_id, olds[0]->rel_path), &olds[0]->rel_path, f->second[0]});
    }
    if (!moves.empty()) {
      std::unordered_set<std::size_t> taken;
      for (const Move& m : moves) {
        taken.insert(m.pos);
        if (result.added > 0) --result.added;
        moved_from.insert(*m.old_path);
      }
      std::erase_if(write_list, [&](std::size_t i) { return taken.contains(i); });
    }
  }
  result.moved = static_cast<int64_t>(moves.size());

  // 7. Measurement, before anything is written; what failed before for a
  // file as it is now is not tried again.
  std::optional<FailureMemory> memory;
  std::vector<Verdicts> verdicts;
  if (!write_list.empty() || !moves.empty()) {
    auto loaded = FailureMemory::load(c, library_id, preview::tool_digest());
    if (!loaded) return fail(loaded.error());
    memory.emplace(std::move(*loaded));
    verdicts = measure_all(entries, write_list, root, *memory, options.workers);
  }

  // 8. Writes, in one transaction. The upsert is prepared once, when the
  // first row needs it: a rescan may write none.
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  std::optional<db::Stmt> up;
  auto write = [&](const Entry& e) -> Status {
    if (!up) {
      auto prepared = c.prepare(kUpsert);
      if (!prepared) return fail(prepared.error());
      up = std::move(*prepared);
    }
    return upsert(*up, library_id, e, now);
  };
  for (std::size_t k = 0; k < write_list.size(); ++k) {
    const std::size_t i = write_list[k];
    // A row that would be written as it is stored is left alone, and
    // progress goes on as if it had been written.
    if (!entries[i].m->as_stored)
      if (auto r = write(entries[i]); !r) return fail(r.error());
    if ((i + 1) % 100 == 0) report(i + 1);
    if (auto r = remember(*memory, entries[i], verdicts[k]); !r) return fail(r.error());
  }

  if (!moves.empty()) {
    auto mv = c.prepare("UPDATE asset SET id = ?1, rel_path = ?2, name = ?3, ext = ?4, kind = ?5, ctime = ?6, "
                        "missing = 0 WHERE id = ?7");
    auto tags = c.prepare("UPDATE OR IGNORE asset_tag SET asset_id = ?1 WHERE asset_id = ?2");
    auto canvas = c.prepare("UPDATE OR IGNORE canvas_state SET node_key = ?1 WHERE library_id = ?2 AND node_key = ?3");
    if (!mv) return fail(mv.error());
    if (!tags) return fail(tags.error());
    if (!canvas) return fail(canvas.error());
    for (const Move& m : moves) {
      Entry& e = entries[m.pos];
      const std::string new_id = models::asset_id(library_id, e.file.rel_path);
      mv->reset();
      mv->bind(1, new_id)
          .bind(2, e.file.rel_path)
          .bind(3, e.file.name())
          .bind(4, extension_of(e.file.name()))
          .bind(5, e.kind)
          .bind(6, e.file.ctime)
          .bind(7, m.old_id);
      if (auto r = mv->run(); !r) return fail(r.error());
      if (c.changes() == 0) {
        // The stored row does not carry the id of its path, so nothing was
        // taken over: index the file as new and let the old row go missing.
        const Verdicts v = measure(e, root, *memory);
        if (auto r = write(e); !r) return fail(r.error());
        if ((m.pos + 1) % 100 == 0) report(m.pos + 1);
        if (auto r = remember(*memory, e, v); !r) return fail(r.error());
        ++result.added;
        --result.moved;
        moved_from.erase(*m.old_path);
        continue;
      }
      tags->reset();
      tags->bind(1, new_id).bind(2, m.old_id);
      if (auto r = tags->run(); !r) return fail(r.error());
      canvas->reset();
      canvas->bind(1, "asset:" + new_id).bind(2, library_id).bind(3, "asset:" + m.old_id);
      if (auto r = canvas->run(); !r) return fail(r.error());
      if (auto r = memory->carry(*m.old_path, e.file.rel_path); !r) return fail(r.error());
    }
  }

  if (!vanished.empty()) {
    auto mark = c.prepare("UPDATE asset SET missing = 1 WHERE library_id = ?1 AND rel_path = ?2");
    if (!mark) return fail(mark.error());
    for (const Vanished& v : vanished) {
      if (moved_from.contains(v.rel_path)) continue;
      mark->reset();
      mark->bind(1, library_id).bind(2, v.rel_path);
      if (auto r = mark->run(); !r) return fail(r.error());
    }
  }
  {
    auto cnt = c.prepare("SELECT COUNT(*) FROM asset WHERE library_id = ?1 AND missing = 1");
    if (!cnt) return fail(cnt.error());
    cnt->bind(1, library_id);
    auto row = cnt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(texts::kNoRows);
    auto n = cnt->get_int(0);
    if (!n) return fail(n.error());
    result.missing = *n;
  }
  {
    auto last = c.prepare("UPDATE library SET last_scanned_at = ?1 WHERE id = ?2");
    if (!last) return fail(last.error());
    last->bind(1, now).bind(2, library_id);
    if (auto r = last->run(); !r) return fail(r.error());
  }
  if (auto r = txn->commit(); !r) return fail(r.error());

  // 9. Final progress.
  report(static_cast<uint64_t>(result.total));
  return result;
}

}  // namespace scan
