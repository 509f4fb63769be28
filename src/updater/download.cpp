/*
 * Downloads an update package into a temporary file and gives it its final name only after its
 * length and SHA-256 have been checked. run_background_download takes package and version from a
 * check_impl result, hands them to download_sync, keeps a success in LAST_DL and reports through
 * events. download_sync writes, hashes and counts the chunks inside the HTTP callback and judges
 * the outcome once the transfer has ended. CANCEL is polled after the first report and after each
 * written chunk.
 */
#include "updater/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "folders/folders.hpp"
#include "updater/check.hpp"
#include "updater/http.hpp"
#include "util/files.hpp"
#include "util/sha256.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace updater {

namespace {

using Clock = std::chrono::steady_clock;

// The feed's digest trimmed, with ASCII letters lower-cased.
std::string expected_digest(std::string_view feed) {
  std::string t = util::trim(feed);
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

}  // namespace

util::Json downloaded_json(const Downloaded& d) {
  return {{"format", d.format}, {"path", d.path}, {"sha256", d.sha256}, {"size", d.size}, {"version", d.version}};
}

// ordered_json keeps the members in the order they are assigned here, so moving a line changes the
// text.
std::string downloaded_pretty(const Downloaded& d) {
  nlohmann::ordered_json j;
  j["path"] = d.path;
  j["sha256"] = d.sha256;
  j["size"] = d.size;
  j["version"] = d.version;
  j["format"] = d.format;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Downloaded> last_download() {
  std::lock_guard<std::mutex> l(LAST_DL.mu);
  return LAST_DL.value;
}

// Works on bytes but yields one "_" per replaced character: "a b.zip" becomes "a_b.zip", and
// "é.zip", whose first letter takes two bytes, becomes "_.zip". Slashes are replaced too, so the
// result is always a single path component.
std::string sanitize_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      bool keep = std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '_';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
    out.push_back('_');
    ++i;
    while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

// Uses what follows the last slash, query included: "x/app.zip?k=1" gives "app.zip_k_1". An
// address ending in a slash leaves an empty name and takes the fallback built from the version.
std::string package_file_name(std::string_view url, std::string_view version) {
  auto slash = url.rfind('/');
  std::string name = sanitize_name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  // "." and ".." would name the download folder or its parent.
  if (name.empty() || name == "." || name == "..") name = "Corvane-" + sanitize_name(version) + ".zip";
  return name;
}

// Multiplies as double, so a huge byte count cannot overflow. An unknown total gives 0, 1 of 3
// gives 33, and 995 of 1000 already rounds to 100. The cap matters when more bytes arrive than the
// total announced.
int percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  double p = std::round(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  return p > 100.0 ? 100 : static_cast<int>(p);
}

Result<Downloaded> download_sync(const Asset& package, const std::string& version, const Progress& progress) {
  const fs::path dir = dl_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(folders::fill(texts::kUpdateDownloadDirFailed, {util::os_text(ec)}));
  const std::string name = package_file_name(package.url, version);
  const fs::path final_path = dir / name;
  // Placed beside the final file so that the closing rename stays within one folder and replaces
  // the name in a single step.
  const fs::path part = dir / (name + ".part");
  ::unlink(part.c_str());

  // Shared by the transfer callback and the checks after it. The callback can only return false to
  // stop, so it leaves the reason here, and each reason later gets its own error text.
  struct State {
    bool started = false;
    bool http_error = false;
    int fd = -1;
    std::string open_error;
    std::string write_error;
    bool cancelled = false;
    uint64_t total = 0;
    uint64_t count = 0;
    Clock::time_point last_report;
    util::Sha256Stream digest;
  } st;
  auto report = [&](uint64_t done) {
    if (progress) progress(done, st.total);
  };
  // Steps once the response is in: the expected length, the temporary file,
  // the first report and the first cancel point. False stops the transfer.
  auto begin = [&](const HttpHead& head) {
    st.started = true;
    const std::string* len = head.header("content-length");
    auto parsed = len ? parse_u64(*len) : std::nullopt;
    // The response's own length wins over the size in the feed. Both may be absent, and then total
    // is 0, meaning unknown.
    st.total = parsed ? *parsed : package.size;
    st.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (st.fd < 0) {
      st.open_error = util::os_text(errno);
      return false;
    }
    // Set back further than the 120 ms reporting interval, so the first chunk is reported without
    // waiting.
    st.last_report = Clock::now() - std::chrono::milliseconds(200);
    report(0);
    if (CANCEL.load()) {
      st.cancelled = true;
      return false;
    }
    return true;
  };

  HttpOutcome out = agent(6, 30).get(package.url, {}, [&](const HttpHead& head, std::string_view chunk) {
    if (!st.started) {
      // Checked before the temporary file is created, so the body of an error page is never
      // written or hashed.
      if (head.status >= 400) {
        st.http_error = true;
        return false;
      }
      if (!begin(head)) return false;
    }
    std::size_t off = 0;
    while (off < chunk.size()) {
      ssize_t n = ::write(st.fd, chunk.data() + off, chunk.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        st.write_error = util::os_text(n < 0 ? errno : EIO);
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    // Reached only when the whole chunk is written, so digest and count describe exactly the bytes
    // in the file.
    st.digest.add(chunk);
    st.count += chunk.size();
    auto now = Clock::now();
    // At most one report per 120 ms, except that reaching the known total is reported at once.
    if (now - st.last_report >= std::chrono::milliseconds(120) || (st.total > 0 && st.count >= st.total)) {
      report(st.count);
      st.last_report = now;
    }
    if (CANCEL.load()) {
      st.cancelled = true;
      return false;
    }
    return true;
  });

  // Usable before and after the file is closed: fd is set to -1 on closing, so the descriptor is
  // not closed twice.
  auto discard = [&](std::string error) -> Result<Downloaded> {
    if (st.fd >= 0) ::close(st.fd);
    st.fd = -1;
    ::unlink(part.c_str());
    return fail(std::move(error));
  };

  if (!out.responded) return fail(folders::fill(texts::kUpdateDownloadFailed, {short_err(out.error)}));
  if (st.http_error || (!st.started && out.head.status >= 400))
    return fail(folders::fill(texts::kUpdateDownloadStatus, {std::to_string(out.head.status)}));
  // A response without a body never reaches the callback, so the file is created here and the
  // empty download meets the same checks. A cancellation inside begin passes on to the discard
  // below.
  if (!st.started && !begin(out.head) && !st.cancelled)
    return fail(folders::fill(texts::kUpdateTempOpenFailed, {st.open_error}));
  if (!st.open_error.empty()) return fail(folders::fill(texts::kUpdateTempOpenFailed, {st.open_error}));
  // The reasons noted by the callback come before transfer_ok, because stopping the transfer from
  // the callback would otherwise read as an interrupted connection.
  if (st.cancelled) return discard(texts::kUpdateCancelled);
  if (!st.write_error.empty()) return discard(folders::fill(texts::kUpdateTempWriteFailed, {st.write_error}));
  if (!out.transfer_ok) return discard(folders::fill(texts::kUpdateDownloadInterrupted, {short_err(out.error)}));

  // The closing count is reported even if the last chunk fell inside the interval. The data is
  // then synced before the rename, so the final name is not given to content still waiting to be
  // written out.
  report(st.count);
  ::fsync(st.fd);
  ::close(st.fd);
  st.fd = -1;

  // Matching either length is enough: with 1000 announced and 1200 in the feed, 1200 bytes pass
  // and 1100 fail. If either length is 0 this test is skipped and the digest alone decides.
  if (st.total != 0 && package.size != 0 && st.count != st.total && st.count != package.size)
    return discard(folders::fill(texts::kUpdateIncomplete, {std::to_string(st.count), std::to_string(st.total)}));
  const std::string sha = st.digest.hex();
  const std::string want = expected_digest(package.sha256);
  // A feed without a digest is refused as well; there is no unverified path to the final name.
  if (want.empty() || want != sha) return discard(texts::kUpdateDigestMismatch);

  // Only a file is ever removed here (never a folder of the same name).
  struct stat sb {};
  // lstat looks at the entry itself, so a symbolic link is removed and its target left alone. A
  // folder of that name stays and makes the rename fail.
  if (::lstat(final_path.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode)) ::unlink(final_path.c_str());
  if (::rename(part.c_str(), final_path.c_str()) != 0)
    return fail(folders::fill(texts::kUpdateSaveFailed, {util::os_text(errno)}));
  return Downloaded{util::lossy_utf8(final_path.native()), sha, st.count, version, package.format};
}

std::optional<Asset> asset_of_result(const util::Json& result) {
  if (!result.is_object()) return std::nullopt;
  auto it = result.find("asset");
  if (it == result.end() || it->is_null()) return std::nullopt;
  return asset_from_json(*it);
}

std::string version_of_result(const util::Json& result) {
  if (!result.is_object()) return "";
  auto it = result.find("latest");
  return it != result.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void run_background_download(state::EventSink& events) {
  // Progress is emitted from within the transfer, where an escaping exception would end the
  // download just because nobody could be told about it.
  auto emit = [&](std::string_view name, const util::Json& payload) {
    try {
      events.emit(name, payload);
    } catch (...) {
      // A failed emission is ignored.
    }
  };
  // Stays in place when the check result holds no usable package, so that case ends through the
  // same failure events.
  Result<Downloaded> r = fail(texts::kUpdateNoPackage);
  try {
    util::Json check = check_impl(false);
    if (auto package = asset_of_result(check)) {
      const std::string version = version_of_result(check);
      r = download_sync(*package, version, [&](uint64_t done, uint64_t total) {
        emit("update-progress",
             {{"downloaded", done}, {"percent", percent(done, total)}, {"phase", "download"}, {"total", total}});
      });
    }
  } catch (const std::exception& e) {
    // Turned into an ordinary error so that BUSY is still cleared and the page still receives its
    // closing event.
    r = fail(e.what());
  }
  // Cleared before update-done goes out, so a listener reacting to that event no longer finds this
  // run marked as busy.
  BUSY.store(false);
  if (r) {
    // Kept before the page hears of it, so an installation asked for at once
    // finds this package and not the one before.
    {
      std::lock_guard<std::mutex> l(LAST_DL.mu);
      LAST_DL.value = *r;
    }
    emit("update-done",
         {{"ok", true}, {"path", r->path}, {"sha256", r->sha256}, {"size", r->size}, {"version", r->version}});
    return;
  }
  const std::string& e = r.error();
  const bool cancelled = e == texts::kUpdateCancelled;
  // The phase depends on how the error text begins, so rewording those texts, or the cancel text,
  // must be matched here. Other errors are shown as phase "error".
  const bool idle = cancelled || e.starts_with("下载失败") || e.starts_with("连接") || e.starts_with("下载中断") ||
                    e.starts_with("读取");
  emit("update-progress", {{"error", e}, {"phase", idle ? "idle" : "error"}});
  emit("update-done", {{"cancelled", cancelled}, {"error", cancelled ? texts::kUpdateCancelledShown : e}, {"ok", false}});
}

}  // namespace updater
