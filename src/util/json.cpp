/*
 * Writes JSON text by hand and parses it through nlohmann::json. The writer's methods append to
 * one string, and before_value decides from a stack of open containers whether a comma is due, so
 * begin and end calls must pair up and a key must be followed by its value. Both parsers scan the
 * nesting depth of the raw text before the library sees it.
 */
#include "util/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/hex.hpp"
#include "util/utf8.hpp"

namespace util {

namespace {

// Whether eight bytes are all printable ASCII other than '"' and '\\', so
// they pass as they are (tests on every byte at once).
bool plain_ascii8(const unsigned char* at) {
  // Copied out with memcpy because the address need not be aligned for a 64-bit read.
  uint64_t v;
  std::memcpy(&v, at, 8);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // Subtracting 0x20 sets the top bit of a smaller byte: 0x0A gives 0xEA, while 0x41 gives 0x21.
  // Masking with ~v drops bytes that had the top bit already. A borrow can disturb a neighbour
  // only after a byte that is itself a hit, so the zero test stays exact.
  const uint64_t below_space = (v - kOnes * 0x20) & ~v & kHigh;
  // The XOR turns a matching byte into 0, and taking 1 from it sets its top bit; the backslash
  // test works the same way.
  const uint64_t q = v ^ (kOnes * '"'), quote = (q - kOnes) & ~q & kHigh;
  const uint64_t b = v ^ (kOnes * '\\'), backslash = (b - kOnes) & ~b & kHigh;
  return ((v & kHigh) | below_space | quote | backslash) == 0;
}

}  // namespace

// Bytes that need no change are not appended singly: run marks where the pending stretch starts,
// and it is copied when an escape or the end comes. For a"b, the quote flushes a, writes the
// escape and sets run to 2; the end then flushes b.
void append_json_string(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  auto continuation = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n && plain_ascii8(p + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Valid UTF-8 passes as it is; the common two- and three-byte forms are
      // checked here, the rest by the full rules.
      std::size_t len = 0;
      // 0xC0 and 0xC1 could only start overlong forms. 0xE0 and 0xED restrict their second byte
      // further, so they go to the full rules, as do four-byte forms.
      if (c >= 0xC2 && c <= 0xDF && continuation(i + 1)) len = 2;
      else if (c >= 0xE1 && c <= 0xEF && c != 0xED && continuation(i + 1) && continuation(i + 2)) len = 3;
      else len = utf8_sequence_length(s, i);
      if (len == 0) {
        // Invalid bytes: start again from the text with them replaced.
        out.resize(start);
        // Ends after one more pass because the replaced text is valid UTF-8. The resize above
        // removed the half-written literal, opening quote included.
        append_json_string(out, lossy_utf8(s));
        return;
      }
      i += len;
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        append_hex(out, c);
    }
    ++i;
  }
  out.append(s.data() + run, n - run);
  out.push_back('"');
}

void append_json_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(t);
  // to_chars writes 2.0 as "2", which would read back as an integer; "1e+22" already shows that it
  // is a double.
  if (t.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

// In {"a":1,"b":2} the key a finds first_ true and writes no comma, the value 1 only clears
// after_key_, and the key b writes the comma. With no container open, nothing is written.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}
// Popping uncovers the parent's flag, which begin_object already updated through before_value.
// Needs an open container, since pop_back on an empty vector is undefined.
JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}
JsonWriter& JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view s) {
  before_value();
  append_json_string(out_, s);
  return *this;
}
JsonWriter& JsonWriter::value(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
JsonWriter& JsonWriter::value(uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}
JsonWriter& JsonWriter::value(bool v) {
  before_value();
  out_.append(v ? "true" : "false");
  return *this;
}
JsonWriter& JsonWriter::value(double v) {
  before_value();
  append_json_double(out_, v);
  return *this;
}
JsonWriter& JsonWriter::value(const Json& v) {
  before_value();
  out_.append(dump_compact(v));
  return *this;
}
JsonWriter& JsonWriter::null() {
  before_value();
  out_.append("null");
  return *this;
}
// The text goes in unchecked, so the caller answers for its being one complete value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_.append(json);
  return *this;
}

// The replace handler matters: the library's default throws on invalid UTF-8.
std::string dump_compact(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string dump_pretty(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Whether text opens more than max_depth arrays and objects inside each
// other. Checked before parsing: every walk over a parsed value (dumping,
// rule trees, the readers) recurses, and a value nested a hundred thousand
// deep would overflow the stack there.
bool nested_deeper_than(std::string_view text, std::size_t max_depth) {
  // Brackets inside strings must not count, hence the tracking of quotes and escapes. With a limit
  // of 512, the 513th open bracket returns true.
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket must not wrap the unsigned depth; the parser rejects such text
      // later.
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  if (nested_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

Result<Json> parse_json_marking_duplicates(std::string_view text) {
  struct Frame {
    std::vector<std::string> keys;
    std::string duplicate;
  };
  // One frame per object still open, so a key is compared only with keys of its own object.
  std::vector<Frame> frames;
  auto cb = [&](int /*depth*/, Json::parse_event_t ev, Json& parsed) -> bool {
    switch (ev) {
      case Json::parse_event_t::object_start:
        frames.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!frames.empty()) {
          auto& f = frames.back();
          std::string k = parsed.get<std::string>();
          // The first repeated key is kept: a, b, a, b reports a.
          for (const auto& seen : f.keys)
            if (seen == k && f.duplicate.empty()) f.duplicate = k;
          f.keys.push_back(std::move(k));
        }
        break;
      case Json::parse_event_t::object_end:
        if (!frames.empty()) {
          // Added when the object is complete, since the callback then receives the finished
          // object and can change it in place.
          if (!frames.back().duplicate.empty()) parsed[kDuplicateMarker] = frames.back().duplicate;
          frames.pop_back();
        }
        break;
      default:
        break;
    }
    return true;
  };
  if (nested_deeper_than(text, kMaxJsonDepth))
    return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  // This form of parse throws, which supplies the message that parse_json does without.
  try {
    return Json::parse(text, cb);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace util
