// The update feed: the document the feed serves, the package it offers for
// this platform, the check result built from it, the version comparison that
// decides "newer", and the shortener for lower-layer error texts.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace updater {

// This build's version text ("0.2.1").
std::string current_version();
// "linux-" and the build's CPU, e.g. "linux-x86_64".
std::string platform_key();
// A package's format when the feed names none.
std::string default_format();

// One downloadable package.
struct Asset {
  std::string url;
  std::string sha256;
  uint64_t size = 0;  // 0 = unknown
  std::string format = default_format();
};

// The feed document.
struct Manifest {
  std::string version;
  std::string released;
  std::vector<std::string> notes;
  std::map<std::string, Asset> platforms;  // keys in byte order
};

// Strict readers: a member of the wrong type (null included) or a member given
// twice makes the whole value invalid; unknown members are ignored. The value
// must come from util::parse_json_marking_duplicates so repeats are visible.
// Within "platforms" a repeated key is allowed and the later entry counts.
std::optional<Asset> asset_from_json(const util::Json& j);
std::optional<Manifest> manifest_from_json(const util::Json& j);
// Parses a feed body: one JSON value with optional white space around it and a
// version that is not blank.
std::optional<Manifest> parse_manifest(std::string_view text);

// {"format", "sha256", "size", "url"}
util::Json asset_json(const Asset& a);
// The manifest as an ordered JSON value (declared member order, platforms in
// byte order of their keys), for the check cache file.
nlohmann::ordered_json manifest_ordered_json(const Manifest& m);

// The package for key: the exact key, else the same system's package for
// every CPU ("<system>-universal"), else none.
std::optional<Asset> choose_asset(const Manifest& m, std::string_view key);

// The eleven-member check result.
util::Json build_result(const std::optional<Manifest>& doc, bool from_cache, const std::optional<std::string>& error,
                        int64_t checked_at);

// Dotted version comparison: "v" prefixes dropped, parts split at . - + _,
// numeric parts by value and above text parts, a missing part counts as "0".
std::strong_ordering cmp_version(std::string_view a, std::string_view b);

// An unsigned 64-bit decimal: an optional "+" and digits only, no overflow.
std::optional<uint64_t> parse_u64(std::string_view text);

// Line feeds become spaces; more than 60 characters are cut to 60 plus "…".
std::string short_err(std::string_view text);

}  // namespace updater
