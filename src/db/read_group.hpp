// A read group: several reader connections on one index file, each inside a
// read transaction on the same committed state, so one read can be split
// over threads (one member each) and still answer as a single connection would.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "util/result.hpp"

namespace db {

class ReadGroup {
 public:
  // Tries to form the group this many times before giving up.
  static constexpr int kAttempts = 4;

  // Run after a member has taken its snapshot, with the attempt (from 0) and
  // the member's index; tests commit from here to race the group's forming.
  using StartHook = std::function<void(int attempt, unsigned member)>;

  // Opens `members` reader connections (as open_reader does, but without a
  // memory map of the file) on `file` and starts a read transaction on each.
  // The snapshots are proved equal by a probe connection whose data version
  // is the same before the first member starts and after the last one has:
  // any commit in between changes it, and the members are started again. nullopt when no attempt could prove it
  // (writers kept committing): the caller then reads on its own connection.
  // An error is the database's text (the file could not be opened or read).
  static Result<std::optional<ReadGroup>> open(const std::string& file, unsigned members,
                                               const StartHook& after_start = {});

  ReadGroup(ReadGroup&&) noexcept = default;
  ReadGroup& operator=(ReadGroup&&) noexcept;
  ReadGroup(const ReadGroup&) = delete;
  ReadGroup& operator=(const ReadGroup&) = delete;
  // Ends every member's transaction. Statements prepared on a member must be
  // gone by then.
  ~ReadGroup();

  // One member per thread at a time: a connection is not shared.
  Conn& member(unsigned i) { return members_[i]; }
  unsigned size() const { return static_cast<unsigned>(members_.size()); }

 private:
  explicit ReadGroup(std::vector<Conn> members) : members_(std::move(members)) {}
  void end();
  std::vector<Conn> members_;
};

}  // namespace db
