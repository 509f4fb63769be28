#include "scan/backfill.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "preview/tool.hpp"
#include "scan/failures.hpp"
#include "util/open_beneath.hpp"
#include "util/pool.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace scan {
namespace {

struct IdPath {
  std::string id;
  std::string rel_path;
};

// (id, rel_path) pairs of a query bound to the library id; rows that are not
// two texts are skipped.
Result<std::vector<IdPath>> collect(db::Conn& c, const char* sql, int64_t library_id) {
  auto st = c.prepare(sql);
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  std::vector<IdPath> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->get_text(0);
    auto rel = st->get_text(1);
    if (!id || !rel) continue;
    out.push_back({std::move(*id), std::move(*rel)});
  }
  return out;
}

Result<std::filesystem::path> library_root(db::Conn& c, int64_t library_id) {
  auto st = c.prepare("SELECT path FROM library WHERE id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, library_id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(texts::kNoRows);
  auto text = st->get_text(0);
  if (!text) return fail(text.error());
  return std::filesystem::path(util::lossy_utf8(db::decode_lib_path(*text).native()));
}

// Size and mtime of a file as the walk reads them; nothing when it is gone.
std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<int64_t>(st.st_size), db::ms_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

}  // namespace

Result<int64_t> ensure_colors(db::Conn& c, int64_t library_id) {
  auto root = library_root(c, library_id);
  if (!root) return fail(root.error());
  auto rows = collect(c,
                      "SELECT id, rel_path FROM asset WHERE library_id = ?1 AND kind = 'image' AND "
                      "color_family IS NULL AND missing = 0",
                      library_id);
  if (!rows) return fail(rows.error());

  // Decoding is independent per file; the updates below still run in order.
  std::vector<std::optional<std::pair<std::string, std::string>>> colors(rows->size());
  // Each file is read through an open below the root: a link out of the
  // library is not decoded (and the image counts as undecodable).
  util::parallel_for(rows->size(), 0, [&](std::size_t i) {
    if (auto fd = util::open_beneath(*root, (*rows)[i].rel_path)) colors[i] = color::extract_color(fd->get());
  });

  auto up = c.prepare("UPDATE asset SET color = ?1, color_family = ?2 WHERE id = ?3");
  if (!up) return fail(up.error());
  int64_t count = 0;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    up->reset();
    if (colors[i]) up->bind(1, colors[i]->first).bind(2, colors[i]->second);
    else up->bind_null(1).bind(2, "unknown");
    up->bind(3, (*rows)[i].id);
    if (auto r = up->run(); !r) return fail(r.error());
    ++count;
  }
  return count;
}

Result<int64_t> ensure_video_durations(db::Conn& c, int64_t library_id) {
  auto rows = collect(c,
                      "SELECT id, rel_path FROM asset WHERE library_id = ?1 AND kind = 'video' AND missing = 0 AND "
                      "duration_ms IS NULL",
                      library_id);
  if (!rows) return fail(rows.error());
  auto root = library_root(c, library_id);
  if (!root) return fail(root.error());
  auto memory = FailureMemory::load(c, library_id, preview::tool_digest());
  if (!memory) return fail(memory.error());

  // A video the tool could not read is asked again only once the file
  // changed; the others are asked on the worker pool, and the updates below
  // still run in the order of the rows.
  struct Probe {
    const IdPath* row;
    std::optional<FileStamp> stamp;
    preview::ToolAnswer<int64_t> answer;
  };
  std::vector<Probe> probes;
  for (const IdPath& row : *rows) {
    std::optional<FileStamp> stamp = stamp_of(*root / row.rel_path);
    if (stamp && memory->remembered(row.rel_path, Measure::Duration, *stamp)) continue;
    probes.push_back({&row, stamp, {}});
  }
  util::parallel_for(probes.size(), 0, [&](std::size_t i) {
    // Through an open below the root; a file that cannot be opened there (a
    // link out of the library) is not asked about.
    if (auto fd = util::open_beneath(*root, probes[i].row->rel_path))
      probes[i].answer = preview::ask_duration(fd->get());
  });

  auto up = c.prepare("UPDATE asset SET duration_ms = ?1 WHERE id = ?2");
  if (!up) return fail(up.error());
  int64_t count = 0;
  for (const Probe& p : probes) {
    const std::string& rel = p.row->rel_path;
    if (!p.answer.value) {
      // Asked again next time, unless the tool read the file and refused it.
      if (p.answer.asked && p.stamp)
        if (auto r = memory->record(rel, Measure::Duration, *p.stamp); !r) return fail(r.error());
      continue;
    }
    up->reset();
    up->bind(1, *p.answer.value).bind(2, p.row->id);
    if (auto r = up->run(); !r) return fail(r.error());
    ++count;
    if (auto r = memory->forget(rel, Measure::Duration); !r) return fail(r.error());
  }
  if (count > 0)
    db::log_op(c, "asset", std::to_string(library_id), "duration_probe", util::Json{{"updated", count}});
  return count;
}

}  // namespace scan
