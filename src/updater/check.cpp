/*
 * Fetches the update feed, or answers from a cached copy, and turns either into a JSON result that
 * the process remembers. check_impl loads the cache file, answers from it while it is fresh, and
 * otherwise sends a request carrying the stored entity tag. Every ending stores its result in
 * LAST_CHECK under the mutex, and the endings that used the network rewrite the cache file first.
 * Failures go through record_check_error, which leaves the stored document in place.
 */
#include "updater/check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "db/locations.hpp"
#include "folders/folders.hpp"
#include "updater/http.hpp"
#include "util/texts.hpp"
#include "util/utf8.hpp"

namespace updater {

namespace {

// The product's update host; the feed path is fixed.
constexpr const char* kBuiltinFeedUrl = "https://updates.corvane.app/corvane/updates/latest.json";
// One millisecond short of 24 hours: compared with <=, a document checked exactly 86,400,000 ms
// ago is already stale.
constexpr int64_t kFreshMs = 86'399'999;
constexpr std::size_t kMaxFeedBytes = 10'485'760;

}  // namespace

fs::path update_dir() { return db::data_dir() / "update"; }
fs::path cache_path() { return update_dir() / "check-cache.json"; }
fs::path dl_dir() { return update_dir() / "download"; }
fs::path stage_root() { return update_dir() / "stage"; }

std::string feed_url() {
  if (auto v = db::product_env("CORVANE_UPDATE_URL")) {
    std::string t = util::trim(*v);
    if (!t.empty()) return t;
  }
  return kBuiltinFeedUrl;
}

std::string cache_text(const CacheFile& c) {
  nlohmann::ordered_json j;
  j["etag"] = c.etag ? nlohmann::ordered_json(*c.etag) : nlohmann::ordered_json(nullptr);
  j["checked_at"] = c.checked_at;
  j["error_at"] = c.error_at;
  j["last_error"] = c.last_error ? nlohmann::ordered_json(*c.last_error) : nlohmann::ordered_json(nullptr);
  j["manifest"] = c.manifest ? manifest_ordered_json(*c.manifest) : nlohmann::ordered_json(nullptr);
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw, for instance on an error text with stray bytes.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A missing member keeps its default, and a null text or manifest counts as missing. A member of
// the wrong type, a null instant included, rejects the whole cache rather than just that member.
std::optional<CacheFile> parse_cache(std::string_view text) {
  auto parsed = util::parse_json_marking_duplicates(text);
  if (!parsed || !parsed->is_object() || parsed->contains(util::kDuplicateMarker)) return std::nullopt;
  const util::Json& j = *parsed;
  CacheFile c;
  auto opt_text = [&](const char* key, std::optional<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  auto instant = [&](const char* key, int64_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number_integer()) return false;
    // From 9223372036854775808 upwards an unsigned value does not fit int64_t and would come out
    // negative, so it is refused before the conversion.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = it->get<int64_t>();
    return true;
  };
  if (!opt_text("etag", c.etag) || !opt_text("last_error", c.last_error)) return std::nullopt;
  if (!instant("checked_at", c.checked_at) || !instant("error_at", c.error_at)) return std::nullopt;
  if (auto it = j.find("manifest"); it != j.end() && !it->is_null()) {
    auto m = manifest_from_json(*it);
    if (!m) return std::nullopt;
    c.manifest = std::move(*m);
  }
  return c;
}

CacheFile load_cache() {
  std::ifstream f(cache_path(), std::ios::binary);
  if (!f) return {};
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return {};
  auto c = parse_cache(ss.str());
  return c ? std::move(*c) : CacheFile{};
}

void save_cache(const CacheFile& c) {
  std::error_code ec;
  fs::create_directories(update_dir(), ec);
  std::string text = cache_text(c);
  // The old content is gone as soon as this opens. If writing stops early, the cut-off text is no
  // complete JSON object, so load_cache falls back to the default cache and the next check fetches
  // afresh.
  int fd = ::open(cache_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void set_last_check(const util::Json& result) {
  std::lock_guard<std::mutex> l(LAST_CHECK.mu);
  LAST_CHECK.result = result;
}

std::optional<util::Json> last_check() {
  std::lock_guard<std::mutex> l(LAST_CHECK.mu);
  return LAST_CHECK.result;
}

// Changes only the two error members. checked_at, the entity tag and the manifest keep their
// values, so the result can still show the last known document with its age, and the failure does
// not make that document look newer.
util::Json record_check_error(CacheFile& cache, int64_t now, const std::string& message) {
  cache.error_at = now;
  cache.last_error = message;
  save_cache(cache);
  util::Json r = build_result(cache.manifest, cache.manifest.has_value(), message, cache.checked_at);
  set_last_check(r);
  return r;
}

util::Json check_impl(bool force) {
  const int64_t now = db::now_ms();
  CacheFile cache = load_cache();
  // checked_at starts at 0, so a cache that never had a usable answer does not pass as fresh. An
  // earlier failure does not matter here: a fresh document still answers, without an error.
  if (!force && cache.manifest && cache.checked_at >= 1 && now - cache.checked_at <= kFreshMs) {
    util::Json r = build_result(cache.manifest, true, std::nullopt, cache.checked_at);
    set_last_check(r);
    return r;
  }

  std::vector<std::string> headers;
  if (cache.etag && !cache.etag->empty()) headers.push_back("If-None-Match: " + *cache.etag);
  std::string body;
  bool too_big = false;
  HttpOutcome out = agent(5, 6).get(feed_url(), headers, [&](const HttpHead&, std::string_view chunk) {
    // Tested before appending, so body never grows past the limit. Returning false stops the
    // transfer, and too_big remembers why.
    if (body.size() + chunk.size() > kMaxFeedBytes) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return true;
  });

  if (!out.responded)
    return record_check_error(cache, now, folders::fill(texts::kUpdateNoConnection, {short_err(out.error)}));
  // The server confirms that the tagged document is still current. Only the times and the error
  // change; the manifest and its tag stay as loaded.
  if (out.head.status == 304) {
    cache.checked_at = now;
    cache.error_at = 0;
    cache.last_error.reset();
    save_cache(cache);
    util::Json r = build_result(cache.manifest, true, std::nullopt, now);
    set_last_check(r);
    return r;
  }
  // Looked at before the body's state, so an error answer is reported by its status even when its
  // body was cut off or too large.
  if (out.head.status >= 400)
    return record_check_error(cache, now, folders::fill(texts::kUpdateFeedStatus, {std::to_string(out.head.status)}));
  if (too_big || !out.transfer_ok) {
    std::string why = too_big ? texts::kUpdateBodyTooBig : out.error;
    return record_check_error(cache, now, folders::fill(texts::kUpdateFeedRead, {short_err(why)}));
  }

  auto doc = parse_manifest(util::lossy_utf8(body));
  // Nothing in the cache but the error has changed at this point. Storing the new tag before the
  // document parsed would let a later 304 confirm a document that was never kept.
  if (!doc) return record_check_error(cache, now, texts::kUpdateFeedInvalid);
  const std::string* etag = out.head.header("etag");
  // An answer without a tag clears the old one, which belongs to the previous document.
  cache.etag = etag ? std::optional<std::string>(util::lossy_utf8(*etag)) : std::nullopt;
  cache.checked_at = now;
  cache.error_at = 0;
  cache.last_error.reset();
  cache.manifest = std::move(*doc);
  save_cache(cache);
  util::Json r = build_result(cache.manifest, false, std::nullopt, now);
  set_last_check(r);
  return r;
}

// Does not store what it builds from the file, so a later call reads the file again until a check
// has run.
util::Json last_check_or_cache() {
  if (auto r = last_check()) return *r;
  CacheFile c = load_cache();
  return build_result(c.manifest, true, std::nullopt, c.checked_at);
}

}  // namespace updater
