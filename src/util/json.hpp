// JSON output. Two forms:
// - JsonWriter streams typed records in their declared member order straight
//   into a string (large replies are written once, never copied as a tree);
// - nlohmann::json (std::map objects, so keys ascending) for objects assembled
//   at run time: reports, payloads, log lines.
// Both are safe on invalid UTF-8: offending bytes become U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace util {

using Json = nlohmann::json;

class JsonWriter {
 public:
  JsonWriter() = default;
  // Writes into room's storage (its text is dropped, its capacity kept).
  explicit JsonWriter(std::string room) : out_(std::move(room)) { out_.clear(); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view k);

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const std::string& s) { return value(std::string_view(s)); }
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(int64_t v);
  JsonWriter& value(int v) { return value(static_cast<int64_t>(v)); }
  JsonWriter& value(uint64_t v);
  JsonWriter& value(bool v);
  JsonWriter& value(double v);
  JsonWriter& value(const Json& v);
  JsonWriter& null();
  template <class T>
  JsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  // Inserts text that is already JSON.
  JsonWriter& raw(std::string_view json);
  // Marks the place of one value (a comma where one is due) and hands out
  // the text to append that whole value to, for records written often
  // enough to be written by hand.
  std::string& value_text() {
    before_value();
    return out_;
  }

  // Marks the place of one value and hands out n bytes at the end of the
  // text for the caller to fill with that value (no byte of it written
  // here), so large texts can be filled on several threads.
  char* value_room(std::size_t n) {
    before_value();
    const std::size_t at = out_.size();
    out_.resize_and_overwrite(at + n, [](char*, std::size_t size) { return size; });
    return out_.data() + at;
  }

  template <class T>
  JsonWriter& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  // Room for n bytes in all, set aside without being touched.
  void reserve(std::size_t n) { out_.reserve(n); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // one entry per open container
  bool after_key_ = false;
};

// Appends s as a JSON string literal (quoted, escaped, invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view s);

// Shortest round-trip text of a double, always with a fraction or exponent
// ("2.0", "1.23"); non-finite numbers are null.
void append_json_double(std::string& out, double v);

// Compact and two-space pretty texts of a run-time object (keys ascending).
std::string dump_compact(const Json& j);
std::string dump_pretty(const Json& j);

// Deepest nesting of arrays and objects that the parsers accept.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses JSON text; nothing when it is not valid JSON or nested too deep.
std::optional<Json> parse_json(std::string_view text);

// Member added to an object that repeated one of its keys, naming that key;
// typed record readers report it as a duplicate field. The page's command
// arguments are parsed this way; nothing else carries the marker.
inline constexpr const char* kDuplicateMarker = "\x01duplicate";

// Parses JSON text and marks objects with repeated keys (see above); the
// error is the parser's message, or says the text is nested too deep.
Result<Json> parse_json_marking_duplicates(std::string_view text);

}  // namespace util
