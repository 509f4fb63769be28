// Helpers shared by the self-test steps: fixture files, environment settings,
// and reading members of the JSON replies the steps check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "db/locations.hpp"
#include "selftest/steps.hpp"
#include "util/files.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace selftest::detail {

using util::os_text;

// Gives the self-test steps small building blocks for files, environment variables, one canvas
// query and JSON replies. The helpers that create or change files report failure through Status,
// while the path tests and readers fold errors into false, null, an empty optional or a fixed
// word. The typed JSON readers go through member, which accepts a value of any type, so nested
// lookups need no checks in between.
fs::path fixture_dir(std::string_view name) { return db::data_dir() / fs::path(std::string(name)); }

// The error is dropped: an absent tree is no error, and one that cannot be fully removed goes
// unreported.
void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A directory that already exists counts as success.
Status make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(ec.message());
  return {};
}

Status write_bytes(const fs::path& p, std::string_view bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_text(errno));
  size_t done = 0;
  // write may take fewer bytes than offered, so the loop resumes at done. Empty input skips it and
  // leaves an empty file.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(os_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) return fail(os_text(errno));
  return {};
}

Status set_mtime_ago(const fs::path& p, int64_t now_ms, int64_t seconds) {
  // Opened for writing without truncation: the content stays as it is.
  int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_text(errno));
  int64_t ms = now_ms - seconds * 1000;
  timespec times[2];
  // UTIME_OMIT leaves the access time alone; the second entry is the modification time.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[1].tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder: -1500 ms
  // gives -1 s and -500000000 ns, corrected to -2 s and 500000000 ns. futimens accepts only 0 to
  // 999999999 here.
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1'000'000'000;
  }
  int rc = ::futimens(fd, times);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(os_text(err));
  return {};
}

// Looks at the entry itself, so a link to a directory gives false.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// A dangling link counts as existing, since links are not followed.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

std::optional<std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

// Two files that cannot be opened compare as equal, through the word "missing". The content is
// gathered in memory before it is hashed.
std::string sha256_file_hex(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "missing";
  std::string bytes;
  // The last read is usually short and fails the stream, so gcount lets the tail in: 70000 bytes
  // arrive as 65536 and 4464.
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) bytes.append(buf, static_cast<size_t>(in.gcount()));
  return util::sha256_hex(bytes);
}

// Counts UTF-8 characters, not bytes. Continuation bytes go along with their first byte, so none
// is cut: two characters of "é1x" are three bytes.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

EnvSetting::EnvSetting(const char* name, const std::string& value) : name_(name) {
  ::setenv(name, value.c_str(), 1);
}
// Unsets the variable; an earlier value is not restored.
EnvSetting::~EnvSetting() { ::unsetenv(name_); }

util::Json canvas_position(db::Conn& c, int64_t library_id, const std::string& node_key) {
  auto st = prepare(c, "SELECT x, y FROM canvas_state WHERE library_id = ?1 AND node_key = ?2", library_id, node_key);
  if (!st) return nullptr;
  auto row = st->step();
  if (!row || !*row) return nullptr;
  auto x = st->get_double(0);
  auto y = st->get_double(1);
  if (!x || !y) return nullptr;
  return util::Json::array({*x, *y});
}

// JSON has no notation for NaN or infinity.
util::Json finite_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

util::Json member(const util::Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? util::Json(nullptr) : *it;
}

bool is_true(const util::Json& j, std::string_view key) {
  auto v = member(j, key);
  return v.is_boolean() && v.get<bool>();
}

std::optional<int64_t> int_member(const util::Json& j, std::string_view key) {
  auto v = member(j, key);
  // Tested first because is_number_integer also accepts unsigned values. One above INT64_MAX gives
  // no value instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

std::string text_member(const util::Json& j, std::string_view key) {
  auto v = member(j, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

util::Json to_json_value(const models::ScanResult& s) {
  util::Json j;
  models::to_json(j, s);
  return j;
}

}  // namespace selftest::detail
