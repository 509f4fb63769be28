// The library scan in its phases: root, stored rows, walk, classification,
// move detection, measurement (decoding on a worker pool, media-tool
// fallbacks one at a time), and one transaction for every write.
#include "scan/scan.hpp"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "color/color.hpp"
#include "color/decoder.hpp"
#include "db/locations.hpp"
#include "preview/tool.hpp"
#include "scan/classify.hpp"
#include "scan/pool.hpp"
#include "scan/walk.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace scan {
namespace {

// What the index already knows about one stored row.
struct PrevMeta {
  int64_t size = 0;
  int64_t mtime = 0;
  std::optional<int64_t> width, height, duration_ms;
  std::optional<std::string> color, color_family;
  bool missing = false;
  std::string kind;
};

// One regular file of this walk.
struct Entry {
  WalkedFile file;
  std::string ext;
  std::string_view kind;  // static text from classify()
  std::optional<int64_t> width, height, duration_ms;
  std::optional<std::string> color, color_family;
};

using MoveKey = std::tuple<int64_t, int64_t, std::string>;  // size, mtime, kind

struct Move {
  std::string old_id;
  std::string old_path;
  std::size_t pos;
};

// ext_of() for a file name, without the Unicode machinery when the
// extension is plain ASCII (nearly always): the same text either way.
std::string extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = name.substr(dot + 1);
  for (char& ch : ext) {
    if (static_cast<unsigned char>(ch) >= 0x80) return ext_of(name);
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return ext;
}

// Measurements an entry still lacks.
struct Needs {
  bool dims = false;
  bool color = false;
  bool duration = false;
  bool in_process() const { return dims || color; }
};

Needs needs_of(const Entry& e) {
  const bool image = e.kind == "image";
  const bool timed = e.kind == "video" || e.kind == "audio";
  return {image && (!e.width || !e.height), image && !e.color_family, timed && !e.duration_ms};
}

// What the in-process decoder found; pure, so it runs on any thread.
struct Decoded {
  std::optional<std::pair<int64_t, int64_t>> dims;
  std::optional<std::pair<std::string, std::string>> color;
};

Decoded decode(const Entry& e, Needs n) {
  Decoded d;
  if (n.color) {
    // One opening gives the header's size and the pixels for the colour.
    auto p = color::probe_image(e.file.abs, color::kSampleSide);
    if (n.dims) d.dims = p.dims;
    if (p.reduced) d.color = color::color_of_rgba(p.reduced->pixels.data(), p.reduced->pixels.size() / 4);
  } else if (n.dims) {
    d.dims = color::decoder_dims(e.file.abs);
  }
  return d;
}

// Applies the decoder's results and asks the media tool for what is still
// missing. Runs on the scan's thread, so tool runs happen one at a time.
void finish(Entry& e, Needs n, Decoded d) {
  if (n.dims) {
    if (!d.dims) d.dims = preview::dims_via_helper(e.file.abs);
    if (d.dims) {
      e.width = d.dims->first;
      e.height = d.dims->second;
    }
  }
  if (n.color) {
    if (!d.color) d.color = preview::color_via_helper(e.file.abs);
    if (d.color) {
      e.color = std::move(d.color->first);
      e.color_family = std::move(d.color->second);
    } else {
      e.color_family = "unknown";
    }
  }
  if (n.duration) e.duration_ms = preview::probe_video_duration(e.file.abs);
}

void measure_one(Entry& e) {
  Needs n = needs_of(e);
  finish(e, n, n.in_process() ? decode(e, n) : Decoded{});
}

// Measures the entries at the given positions: decoding in parallel, then the
// tool fallbacks in order. The outcome equals measuring them one by one.
void measure_all(std::vector<Entry>& entries, const std::vector<std::size_t>& positions, unsigned workers) {
  std::vector<Needs> needs(positions.size());
  std::vector<std::size_t> decode_jobs;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    needs[k] = needs_of(entries[positions[k]]);
    if (needs[k].in_process()) decode_jobs.push_back(k);
  }
  std::vector<Decoded> decoded(positions.size());
  parallel_for(decode_jobs.size(), workers, [&](std::size_t j) {
    const std::size_t k = decode_jobs[j];
    decoded[k] = decode(entries[positions[k]], needs[k]);
  });
  for (std::size_t k = 0; k < positions.size(); ++k)
    finish(entries[positions[k]], needs[k], std::move(decoded[k]));
}

Result<std::unordered_map<std::string, PrevMeta>> load_previous(db::Conn& c, int64_t library_id) {
  auto st = c.prepare(
      "SELECT rel_path, size, mtime, width, height, duration_ms, color, color_family, missing, kind FROM asset "
      "WHERE library_id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::unordered_map<std::string, PrevMeta> prev;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto rel = st->get_text(0);
    auto size = st->get_int(1);
    auto mtime = st->get_int(2);
    auto width = st->get_opt_int(3);
    auto height = st->get_opt_int(4);
    auto duration = st->get_opt_int(5);
    auto color = st->get_opt_text(6);
    auto family = st->get_opt_text(7);
    auto missing = st->get_int(8);
    auto kind = st->get_text(9);
    if (!rel || !size || !mtime || !width || !height || !duration || !color || !family || !missing || !kind)
      continue;  // an unreadable row takes no part
    prev.emplace(std::move(*rel), PrevMeta{*size, *mtime, *width, *height, *duration, std::move(*color),
                                           std::move(*family), *missing != 0, std::move(*kind)});
  }
  return prev;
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
  st.reset();
  st.bind(1, asset_id(library_id, e.file.rel_path))
      .bind(2, library_id)
      .bind(3, e.file.rel_path)
      .bind(4, e.file.name)
      .bind(5, e.ext)
      .bind(6, e.kind)
      .bind(7, e.file.size)
      .bind(8, e.file.mtime)
      .bind(9, e.file.ctime)
      .bind(10, e.width)
      .bind(11, e.height)
      .bind(12, e.duration_ms)
      .bind(13, e.color)
      .bind(14, e.color_family)
      .bind(15, now);
  return st.run();
}

}  // namespace

Result<models::ScanResult> scan_library(db::Conn& c, int64_t library_id, const Progress& progress,
                                        const ScanOptions& options) {
  auto report = [&](uint64_t done) {
    if (progress) progress(done);
  };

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

  // 2. Stored rows.
  auto prev_or = load_previous(c, library_id);
  if (!prev_or) return fail(prev_or.error());
  const auto& prev = *prev_or;

  // 3. Walk. Two names that differ only in invalid UTF-8 read alike as text;
  // the first one found keeps the path, so one rel_path is one file.
  std::vector<Entry> entries;
  std::unordered_set<std::string> seen;
  {
    auto walked = walk_library(root);
    entries.reserve(walked.size());
    seen.reserve(walked.size());
    for (auto& f : walked) {
      if (!seen.insert(f.rel_path).second) continue;
      Entry e;
      e.ext = extension_of(f.name);
      e.kind = classify(e.ext);
      e.file = std::move(f);
      entries.push_back(std::move(e));
    }
  }

  // 4. Scan instant.
  const int64_t now = db::now_ms();

  // 5. Classification.
  models::ScanResult result;
  result.total = static_cast<int64_t>(entries.size());
  std::vector<std::size_t> write_list;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    ++result.by_kind[std::string(e.kind)];
    auto it = prev.find(e.file.rel_path);
    if (it == prev.end()) {
      ++result.added;
      write_list.push_back(i);
    } else if (it->second.size != e.file.size || it->second.mtime != e.file.mtime) {
      ++result.updated;
      write_list.push_back(i);
    } else {
      ++result.unchanged;
      const PrevMeta& p = it->second;
      e.width = p.width;
      e.height = p.height;
      e.duration_ms = p.duration_ms;
      e.color = p.color;
      e.color_family = p.color_family;
      if (p.missing || (e.kind == "image" && (!p.width || !p.color_family))) write_list.push_back(i);
    }
  }

  // 6. Moves: one vanished row and one new file sharing size, mtime and kind.
  std::vector<Move> moves;
  std::unordered_set<std::string> moved_from;
  {
    std::map<MoveKey, std::vector<const std::string*>> vanished;
    for (const auto& [rel, p] : prev)
      if (!p.missing && !seen.contains(rel)) vanished[{p.size, p.mtime, p.kind}].push_back(&rel);
    if (!vanished.empty()) {
      std::map<MoveKey, std::vector<std::size_t>> fresh;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!prev.contains(e.file.rel_path))
          fresh[{e.file.size, e.file.mtime, std::string(e.kind)}].push_back(i);
      }
      for (const auto& [key, olds] : vanished) {
        if (olds.size() != 1) continue;
        auto f = fresh.find(key);
        if (f == fresh.end() || f->second.size() != 1) continue;
        moves.push_back({asset_id(library_id, *olds[0]), *olds[0], f->second[0]});
      }
    }
    if (!moves.empty()) {
      std::unordered_set<std::size_t> taken;
      for (const Move& m : moves) {
        taken.insert(m.pos);
        if (result.added > 0) --result.added;
        moved_from.insert(m.old_path);
      }
      std::erase_if(write_list, [&](std::size_t i) { return taken.contains(i); });
    }
    result.moved = static_cast<int64_t>(moves.size());
  }

  // 7. Measurement, before anything is written.
  measure_all(entries, write_list, options.workers);

  // 8. Writes, in one transaction.
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  auto up = c.prepare(kUpsert);
  if (!up) return fail(up.error());
  for (std::size_t i : write_list) {
    if (auto r = upsert(*up, library_id, entries[i], now); !r) return fail(r.error());
    if ((i + 1) % 100 == 0) report(i + 1);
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
      const std::string new_id = asset_id(library_id, e.file.rel_path);
      mv->reset();
      mv->bind(1, new_id)
          .bind(2, e.file.rel_path)
          .bind(3, e.file.name)
          .bind(4, e.ext)
          .bind(5, e.kind)
          .bind(6, e.file.ctime)
          .bind(7, m.old_id);
      if (auto r = mv->run(); !r) return fail(r.error());
      if (c.changes() == 0) {
        // The stored row does not carry the id of its path, so nothing was
        // taken over: index the file as new and let the old row go missing.
        measure_one(e);
        if (auto r = upsert(*up, library_id, e, now); !r) return fail(r.error());
        if ((m.pos + 1) % 100 == 0) report(m.pos + 1);
        ++result.added;
        --result.moved;
        moved_from.erase(m.old_path);
        continue;
      }
      tags->reset();
      tags->bind(1, new_id).bind(2, m.old_id);
      if (auto r = tags->run(); !r) return fail(r.error());
      canvas->reset();
      canvas->bind(1, "asset:" + new_id).bind(2, library_id).bind(3, "asset:" + m.old_id);
      if (auto r = canvas->run(); !r) return fail(r.error());
    }
  }

  {
    auto mark = c.prepare("UPDATE asset SET missing = 1 WHERE library_id = ?1 AND rel_path = ?2");
    if (!mark) return fail(mark.error());
    for (const auto& [rel, p] : prev) {
      if (p.missing || seen.contains(rel) || moved_from.contains(rel)) continue;
      mark->reset();
      mark->bind(1, library_id).bind(2, rel);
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
