#include "db/read_group.hpp"

#include "db/db.hpp"

namespace db {

namespace {

Result<int64_t> data_version(Conn& probe) {
  auto st = probe.prepare("PRAGMA data_version");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("no data version");
  return st->get_int(0);
}

// BEGIN alone takes nothing; the first read of the transaction takes the
// WAL read snapshot, which it then keeps until ROLLBACK.
Status start_read(Conn& c) {
  if (auto r = c.exec("BEGIN DEFERRED"); !r) return r;
  auto st = c.prepare("SELECT 1 FROM sqlite_schema LIMIT 1");
  if (!st) return fail(st.error());
  if (auto row = st->step(); !row) return fail(row.error());
  return {};
}

}  // namespace

Result<std::optional<ReadGroup>> ReadGroup::open(const std::string& file, unsigned members,
                                                 const StartHook& after_start) {
  auto probe = open_reader(file);
  if (!probe) return fail(probe.error());
  std::vector<Conn> conns;
  conns.reserve(members);
  for (unsigned i = 0; i < members; ++i) {
    auto c = open_reader(file);
    if (!c) return fail(c.error());
    // A group lives for one read, so a memory map of the file would be made
    // anew on each member every time, and every page it touched counted
    // again in the process's resident memory; read through the page cache,
    // the rows cost the same.
    if (auto r = c->exec("PRAGMA mmap_size = 0"); !r) return fail(r.error());
    conns.push_back(std::move(*c));
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto v0 = data_version(*probe);
    if (!v0) return fail(v0.error());
    for (unsigned i = 0; i < members; ++i) {
      if (auto r = start_read(conns[i]); !r) {
        for (unsigned j = 0; j <= i; ++j) (void)conns[j].exec("ROLLBACK");
        return fail(r.error());
      }
      if (after_start) after_start(attempt, i);
    }
    auto v1 = data_version(*probe);
    if (!v1) return fail(v1.error());
    if (*v0 == *v1) return std::optional<ReadGroup>(ReadGroup(std::move(conns)));
    for (auto& c : conns) (void)c.exec("ROLLBACK");
  }
  return std::optional<ReadGroup>();
}

ReadGroup& ReadGroup::operator=(ReadGroup&& o) noexcept {
  if (this != &o) {
    end();
    members_ = std::move(o.members_);
  }
  return *this;
}

ReadGroup::~ReadGroup() { end(); }

void ReadGroup::end() {
  for (auto& c : members_)
    if (c.valid()) (void)c.exec("ROLLBACK");
  members_.clear();
}

}  // namespace db
