#include "preview/tool_replies.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "util/utf8.hpp"

namespace preview {
namespace {

// Decimal digits only, with one optional leading "+"; fits in 32 bits.
std::optional<uint32_t> parse_u32(const std::string& token) {
  std::string_view t = token;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> parse_dims_reply(std::string_view out) {
  auto tokens = util::split_whitespace(util::trim(util::lossy_utf8(out)));
  if (tokens.size() < 2) return std::nullopt;
  auto w = parse_u32(tokens[0]);
  auto h = parse_u32(tokens[1]);
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  return std::pair<int64_t, int64_t>{*w, *h};
}

std::optional<int64_t> parse_duration_reply(std::string_view out) {
  std::string text = util::trim(util::lossy_utf8(out));
  std::string_view t = text;
  // from_chars takes no leading "+"; a sign is allowed once.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  double secs = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), secs, std::chars_format::general);
  // Out of range means beyond a double: infinite or zero, refused alike.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!std::isfinite(secs) || !(secs > 0)) return std::nullopt;
  const double ms = std::round(secs * 1000.0);
  if (ms >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ms);
}

}  // namespace preview
