#include "updater/feed.hpp"

#include <limits>

#include "app-config/identity.hpp"
#include "app-config/platform.hpp"
#include "util/utf8.hpp"

namespace updater {

std::string current_version() { return app_config::kVersion; }
std::string platform_key() { return app_config::kPlatformKey; }
std::string default_format() { return "zip"; }

namespace {

using util::Json;

bool repeated(const Json& obj) { return obj.contains(util::kDuplicateMarker); }

// Reads an optional text member: absent keeps the default, anything but a
// text fails.
bool read_text(const Json& obj, const char* key, std::string& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return !required;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<Asset> asset_from_json(const Json& j) {
  if (!j.is_object() || repeated(j)) return std::nullopt;
  Asset a;
  if (!read_text(j, "url", a.url, true) || !read_text(j, "sha256", a.sha256, true)) return std::nullopt;
  if (!read_text(j, "format", a.format, false)) return std::nullopt;
  if (auto it = j.find("size"); it != j.end()) {
    if (!it->is_number_unsigned()) return std::nullopt;
    a.size = it->get<uint64_t>();
  }
  return a;
}

std::optional<Manifest> manifest_from_json(const Json& j) {
  if (!j.is_object() || repeated(j)) return std::nullopt;
  Manifest m;
  if (!read_text(j, "version", m.version, true) || !read_text(j, "released", m.released, false)) return std::nullopt;
  if (auto it = j.find("notes"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& n : *it) {
      if (!n.is_string()) return std::nullopt;
      m.notes.push_back(n.get<std::string>());
    }
  }
  if (auto it = j.find("platforms"); it != j.end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [key, value] : it->items()) {
      if (key == util::kDuplicateMarker) continue;  // a repeated platform key: the later entry was kept
      auto a = asset_from_json(value);
      if (!a) return std::nullopt;
      m.platforms[key] = std::move(*a);
    }
  }
  return m;
}

std::optional<Manifest> parse_manifest(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the feed must not carry one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto parsed = util::parse_json_marking_duplicates(text);
  if (!parsed) return std::nullopt;
  auto m = manifest_from_json(*parsed);
  if (!m || util::is_blank(m->version)) return std::nullopt;
  return m;
}

Json asset_json(const Asset& a) {
  return {{"format", a.format}, {"sha256", a.sha256}, {"size", a.size}, {"url", a.url}};
}

nlohmann::ordered_json manifest_ordered_json(const Manifest& m) {
  nlohmann::ordered_json j;
  j["version"] = m.version;
  j["released"] = m.released;
  j["notes"] = m.notes;
  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& [key, a] : m.platforms) {
    nlohmann::ordered_json aj;
    aj["url"] = a.url;
    aj["sha256"] = a.sha256;
    aj["size"] = a.size;
    aj["format"] = a.format;
    platforms[key] = std::move(aj);
  }
  j["platforms"] = std::move(platforms);
  return j;
}

std::optional<Asset> choose_asset(const Manifest& m, std::string_view key) {
  if (auto it = m.platforms.find(std::string(key)); it != m.platforms.end()) return it->second;
  // A package built for another CPU of the same system would not run here:
  // besides the exact key only a package for every CPU of this system
  // ("<system>-universal") is taken.
  auto os_of = [](std::string_view k) { return k.substr(0, k.find('-')); };
  const std::string universal = std::string(os_of(key)) + "-universal";
  for (const auto& [k, a] : m.platforms)
    if (k == universal) return a;
  return std::nullopt;
}

Json build_result(const std::optional<Manifest>& doc, bool from_cache, const std::optional<std::string>& error,
                  int64_t checked_at) {
  std::optional<Asset> asset;
  bool newer = false;
  if (doc) {
    asset = choose_asset(*doc, platform_key());
    newer = cmp_version(doc->version, current_version()) == std::strong_ordering::greater;
  }
  return {{"asset", asset ? asset_json(*asset) : Json(nullptr)},
          {"checked_at", checked_at},
          {"current", current_version()},
          {"error", error ? Json(*error) : Json(nullptr)},
          {"from_cache", from_cache},
          {"has_update", newer && asset.has_value()},
          {"latest", doc ? Json(doc->version) : Json(nullptr)},
          {"newer", newer},
          {"notes", doc ? Json(doc->notes) : Json::array()},
          {"platform", platform_key()},
          {"released", doc ? Json(doc->released) : Json(nullptr)}};
}

namespace {

std::vector<std::string> version_parts(std::string_view v) {
  std::string t = util::trim(v);
  std::size_t start = 0;
  while (start < t.size() && (t[start] == 'v' || t[start] == 'V')) ++start;
  std::vector<std::string> parts(1);
  for (std::size_t i = start; i < t.size(); ++i) {
    char c = t[i];
    if (c == '.' || c == '-' || c == '+' || c == '_')
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

}  // namespace

std::strong_ordering cmp_version(std::string_view a, std::string_view b) {
  auto pa = version_parts(a);
  auto pb = version_parts(b);
  std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string x = i < pa.size() ? pa[i] : "0";
    std::string y = i < pb.size() ? pb[i] : "0";
    auto nx = parse_u64(x);
    auto ny = parse_u64(y);
    std::strong_ordering o = std::strong_ordering::equal;
    if (nx && ny)
      o = *nx <=> *ny;
    else if (nx)
      o = std::strong_ordering::greater;
    else if (ny)
      o = std::strong_ordering::less;
    else
      o = x.compare(y) <=> 0;  // char_traits<char> compares as unsigned bytes
    if (o != std::strong_ordering::equal) return o;
  }
  return std::strong_ordering::equal;
}

std::optional<uint64_t> parse_u64(std::string_view p) {
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string short_err(std::string_view text) {
  std::string s = util::lossy_utf8(text);
  for (char& c : s)
    if (c == '\n') c = ' ';
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == 60) return s.substr(0, i) + "…";
    ++chars;
  }
  return s;
}

}  // namespace updater
