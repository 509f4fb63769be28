#include "preview/doc_text.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "preview/lookup.hpp"
#include "util/fd.hpp"
#include "util/process.hpp"
#include "util/utf8.hpp"

namespace preview {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPlainTextCap = 524288;

// Hard caps on the bytes a document may inflate to (zip entries) or be read
// from (RTF), whatever the text limit: a small archive can expand a
// thousandfold, and past these sizes the text is reported as cut.
constexpr std::size_t kEntryCap = std::size_t{16} << 20;
constexpr std::size_t kDocumentCap = std::size_t{48} << 20;

// Reading stops early once the text of what was read so far exceeds the
// caller's limit by this many characters: the text of a prefix agrees with
// the whole document's except near its end (an open tag, reference or line).
constexpr uint64_t kLimitMargin = 1024;
// The first size at which a partly read stream is asked whether it holds
// enough text; the next checks come at doubling sizes, so the checks cost
// about as much as one more pass over what was read.
constexpr std::size_t kFirstCheck = std::size_t{64} << 10;

// Whether the text of a prefix of the stream already holds enough characters.
using Enough = std::function<bool(std::string_view prefix)>;

// How much of a document is still to be read, and whether anything was left
// unread (by a cap or because the text limit was reached).
struct Budget {
  uint64_t need = std::numeric_limits<uint64_t>::max();  // characters wanted, margin included
  std::size_t left = kDocumentCap;
  bool cut = false;
};

bool more_than(std::string_view text, uint64_t chars) { return util::char_count(text) > chars; }

// Drops a multi-byte character left incomplete where a stream was cut.
void drop_partial_char(std::string& s) {
  if (s.empty()) return;
  std::size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (s.size() - i < len) s.resize(i);
}

// Reads a stream in chunks through `read` (bytes read, 0 at the end) up to
// `cap` bytes, stopping early when `enough` says so; `cut` tells whether
// anything was left unread.
struct Stream {
  std::string data;
  bool cut = false;
};
template <typename Read>
Result<Stream> accumulate(Read read, std::size_t cap, const Enough& enough) {
  Stream s;
  std::size_t check_at = kFirstCheck;
  char buf[65536];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) return s;
    s.data.append(buf, *n);
    if (s.data.size() > cap) {
      s.data.resize(cap);
      s.cut = true;
    } else if (enough && s.data.size() >= check_at) {
      s.cut = enough(s.data);
      check_at *= 2;
    }
    if (s.cut) {
      drop_partial_char(s.data);
      return s;
    }
  }
}

constexpr std::array<std::string_view, 49> kPlain = {
    "txt", "md",  "markdown", "csv",  "tsv", "json", "log", "xml",  "yaml", "yml", "toml", "html", "htm",
    "css", "scss", "less",    "js",   "jsx", "ts",   "tsx", "mjs",  "cjs",  "py",  "rs",   "go",   "java",
    "c",   "cc",  "cpp",      "h",    "hpp", "cs",   "sh",  "bash", "zsh",  "ini", "conf", "env",  "srt",
    "vtt", "sql", "php",      "rb",   "swift", "kt", "kts", "lua",  "dart", "vue"};
constexpr std::array<std::string_view, 7> kLegacy = {"xls", "ppt", "odt", "odp", "pages", "numbers", "key"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

// Lines trimmed, empty ones dropped, joined with line feeds.
std::string tidy_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = util::trim(text.substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out.push_back('\n');
      out += line;
    }
    start = end + 1;
  }
  return out;
}

std::string sys_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

// Each read of a zip starts afresh at the file's beginning on the same
// descriptor (libarchive neither closes it nor cares where it was left).
Result<Reader> open_zip(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(sys_error(errno));
  Reader a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK) {
    const char* e = archive_error_string(a.get());
    return fail(e ? e : "invalid Zip archive");
  }
  return a;
}

Result<std::string> plain_text(int fd) {
  std::string buf(kPlainTextCap, '\0');
  std::size_t have = 0;
  while (have < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + have, buf.size() - have, static_cast<off_t>(have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(sys_error(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  buf.resize(have);
  return util::lossy_utf8(buf);
}

// One entry's content, inflated in chunks up to the entry cap and what is
// left of the document's, and only as far as `enough` needs.
Result<std::string> read_entry(int zip, const std::string& entry, Budget& budget, const Enough& enough) {
  auto a = open_zip(zip);
  if (!a) return fail(a.error());
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a->get(), &e);
    if (rc == ARCHIVE_EOF) return fail("specified file not found in archive");
    if (rc == ARCHIVE_FATAL) {
      const char* m = archive_error_string(a->get());
      return fail(m ? m : "invalid Zip archive");
    }
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) continue;
    const char* name = archive_entry_pathname(e);
    if (!name || entry != name) continue;
    auto read = [&](char* buf, std::size_t size) -> Result<std::size_t> {
      la_ssize_t n = archive_read_data(a->get(), buf, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      const char* m = archive_error_string(a->get());
      std::string msg = m ? m : "invalid Zip archive";
      if (msg.find("CRC") != std::string::npos) return fail("Invalid checksum");
      return fail(msg);
    };
    auto data = accumulate(read, std::min(kEntryCap, budget.left), enough);
    if (!data) return fail(data.error());
    budget.left -= data->data.size();
    budget.cut = budget.cut || data->cut;
    if (!util::is_valid_utf8(data->data)) return fail("stream did not contain valid UTF-8");
    return std::move(data->data);
  }
}

std::string docx_from_xml(std::string xml) {
  std::string s = replace_all(std::move(xml), "</w:p>", "\n");
  s = replace_all(std::move(s), "<w:tab/>", "\t");
  s = replace_all(std::move(s), "<w:br/>", "\n");
  return tidy_lines(strip_xml(s));
}

Result<std::string> docx_text(int file, Budget& budget) {
  auto xml = read_entry(file, "word/document.xml", budget,
                        [&](std::string_view x) { return more_than(docx_from_xml(std::string(x)), budget.need); });
  if (!xml) return xml;
  return docx_from_xml(std::move(*xml));
}

std::vector<std::string_view> split_at(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> parts;
  std::size_t pos = s.find(sep);
  if (pos == std::string_view::npos) return parts;  // the part before the first one is dropped
  pos += sep.size();
  for (;;) {
    std::size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      parts.push_back(s.substr(pos));
      break;
    }
    parts.push_back(s.substr(pos, next - pos));
    pos = next + sep.size();
  }
  return parts;
}

std::vector<std::string> shared_strings(std::string_view xml) {
  std::vector<std::string> shared;
  for (auto part : split_at(xml, "<si")) {
    auto end = part.find("</si>");
    shared.push_back(util::trim(strip_xml(part.substr(0, end))));
  }
  return shared;
}

std::string sheet_text(const std::vector<std::string>& shared, std::string_view sheet) {
  std::string out;
  std::vector<std::string> row;
  for (auto part : split_at(sheet, "<c")) {
    auto gt = part.find('>');
    std::string_view tag = part.substr(0, gt);
    std::string_view rest = gt == std::string_view::npos ? std::string_view() : part.substr(gt + 1);
    std::string content = util::trim(strip_xml(rest.substr(0, rest.find("</c>"))));
    if (tag.find("t=\"s\"") != std::string_view::npos) {
      uint64_t idx = 0;
      auto [p, ec] = std::from_chars(content.data(), content.data() + content.size(), idx);
      if (ec == std::errc() && p == content.data() + content.size() && !content.empty() && idx < shared.size() &&
          !shared[idx].empty())
        row.push_back(shared[idx]);
    } else if (!content.empty()) {
      row.push_back(content);
    }
    if (part.find("</row>") != std::string_view::npos && !row.empty()) {
      out += util::join(row, "\t");
      out.push_back('\n');
      row.clear();
    }
  }
  if (!row.empty()) out += util::join(row, "\t");
  return util::trim(out);
}

// The shared strings are read whole (up to the caps): any cell may refer
// to any of them. The sheet is read only as far as the text limit needs.
Result<std::string> xlsx_text(int file, Budget& budget) {
  std::vector<std::string> shared;
  if (auto ss = read_entry(file, "xl/sharedStrings.xml", budget, nullptr)) shared = shared_strings(*ss);
  std::string sheet_name = "xl/worksheets/sheet1.xml";
  for (const auto& n : zip_names(file)) {
    if (n.starts_with("xl/worksheets/sheet")) {
      sheet_name = n;
      break;
    }
  }
  auto sheet = read_entry(file, sheet_name, budget,
                          [&](std::string_view x) { return more_than(sheet_text(shared, x), budget.need); });
  if (!sheet) return sheet;
  return sheet_text(shared, *sheet);
}

// antiword reads the opened file through the descriptor it inherits, never
// by the library path, which could be swapped meanwhile.
Result<std::string> legacy_doc_text(int fd) {
  util::ProcessOptions opts;
  opts.pass_fd = fd;
  auto run = util::run_process({"antiword", "-m", "UTF-8.txt", util::kPassedFdPath}, opts);
  if (!run) return fail(run.error());
  return util::lossy_utf8(run->out);  // the exit status is not examined: a failed conversion gives no text
}

bool parse_u32(std::string_view digits, int base, uint32_t& out) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
  return ec == std::errc() && p == digits.data() + digits.size();
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_scalar(uint32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

std::string strip_xml(std::string_view xml) {
  std::string text;
  text.reserve(xml.size());
  bool in_tag = false;
  for (char ch : xml) {
    if (ch == '<') in_tag = true;
    else if (ch == '>') in_tag = false;
    else if (!in_tag) text.push_back(ch);
  }
  text = replace_all(std::move(text), "&amp;", "&");
  text = replace_all(std::move(text), "&lt;", "<");
  text = replace_all(std::move(text), "&gt;", ">");
  text = replace_all(std::move(text), "&quot;", "\"");
  text = replace_all(std::move(text), "&apos;", "'");
  text = replace_all(std::move(text), "&#10;", "\n");
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
      std::size_t semi = text.find(';', i + 2);
      if (semi != std::string::npos) {
        std::string_view body(text.data() + i + 2, semi - i - 2);
        uint32_t cp = 0;
        bool ok;
        if (body.size() > 1 && (body[0] == 'x' || body[0] == 'X')) ok = parse_u32(body.substr(1), 16, cp);
        else ok = parse_u32(body, 10, cp);
        if (ok && is_scalar(cp)) {
          append_utf8(out, cp);
          i = semi + 1;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

Result<std::string> zip_read(int zip, const std::string& entry) {
  Budget budget;
  return read_entry(zip, entry, budget, nullptr);
}

std::vector<std::string> zip_names(int zip) {
  std::vector<std::string> names;
  auto a = open_zip(zip);
  if (!a) return names;
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a->get(), &e);
    if (rc == ARCHIVE_EOF || rc == ARCHIVE_FATAL) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) continue;
    if (const char* n = archive_entry_pathname(e)) names.emplace_back(n);
  }
  return names;
}

namespace {

std::string slide_text(std::string xml) { return tidy_lines(strip_xml(replace_all(std::move(xml), "</a:p>", "\n"))); }

// Slides are read in order until the text limit is surely reached or the
// document's cap is used up.
Result<std::string> slides_text(int pptx, Budget& budget) {
  std::vector<std::string> slides;
  for (auto& n : zip_names(pptx))
    if (n.starts_with("ppt/slides/slide") && n.ends_with(".xml")) slides.push_back(n);
  std::sort(slides.begin(), slides.end());
  std::string out;
  uint64_t chars = 0;
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (chars > budget.need || budget.left == 0) {
      budget.cut = true;
      break;
    }
    const uint64_t need = budget.need - chars;
    auto xml = read_entry(pptx, slides[i], budget,
                          [&](std::string_view x) { return more_than(slide_text(std::string(x)), need); });
    if (!xml) return xml;
    std::string page = "—— 第 " + std::to_string(i + 1) + " 页 ——\n" + slide_text(std::move(*xml)) + "\n";
    chars += util::char_count(page);
    out += page;
  }
  return util::trim(out);
}

Result<std::string> rtf_file_text(int fd, Budget& budget) {
  off_t at = 0;
  auto read = [&](char* buf, std::size_t size) -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::pread(fd, buf, size, at);
      if (n >= 0) {
        at += n;
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) return fail(sys_error(errno));
    }
  };
  auto raw = accumulate(read, budget.left, [&](std::string_view x) { return more_than(rtf_text(x), budget.need); });
  if (!raw) return fail(raw.error());
  budget.cut = raw->cut;
  return rtf_text(raw->data);
}

Result<std::string> extract(int file, const std::string& ext, Budget& budget) {
  if (in(kPlain, ext)) return plain_text(file);
  if (ext == "doc") return legacy_doc_text(file);
  if (ext == "rtf") return rtf_file_text(file, budget);
  if (ext == "docx") return docx_text(file, budget);
  if (ext == "xlsx" || ext == "ods") return xlsx_text(file, budget);
  if (ext == "pptx") return slides_text(file, budget);
  if (in(kLegacy, ext)) return fail("LEGACY_OFFICE");
  return fail("该类型暂不支持文本预览");
}

}  // namespace

Result<std::string> pptx_text(int pptx) {
  Budget budget;
  return slides_text(pptx, budget);
}

Result<std::string> extract_text(int file, const std::string& ext) {
  Budget budget;
  return extract(file, ext, budget);
}

Result<std::string> extract_text(const fs::path& file, const std::string& ext) {
  util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return fail(sys_error(errno));
  return extract_text(fd.get(), ext);
}

Result<DocText> doc_text(db::Conn& c, const std::string& asset_id, uint64_t max_chars) {
  auto row = asset_row(c, asset_id);
  if (!row) return fail("asset not found");
  auto root = library_root(c, row->library_id);
  if (!root) return fail("library not found");
  auto file = open_asset_file(*root, row->rel_path);
  if (!file) return fail(refusal_text(file.error(), row->rel_path));
  Budget budget;
  budget.need = max_chars > budget.need - kLimitMargin ? budget.need : max_chars + kLimitMargin;
  auto text = extract(file->get(), row->ext, budget);
  if (!text) return fail(text.error());
  DocText out;
  // Cut after max_chars code points.
  std::size_t i = 0, chars = 0;
  const std::string& t = *text;
  while (i < t.size() && chars < max_chars) {
    unsigned char b = static_cast<unsigned char>(t[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 4;
    i += len;
    ++chars;
  }
  if (i > t.size()) i = t.size();
  // Text left unread (a cap reached) counts as cut even when what was read is short.
  out.truncated = i < t.size() || budget.cut;
  out.text = t.substr(0, i);
  return out;
}

// ---- RTF ----

namespace {

// Decodes bytes of the document's ANSI code page (\ansicpgN) into UTF-8.
std::string decode_codepage(const std::string& bytes, int codepage) {
  if (bytes.empty()) return "";
  std::string name = codepage == 0 ? "windows-1252" : "windows-" + std::to_string(codepage);
  if (codepage == 936) name = "GBK";
  if (codepage == 950) name = "Big5";
  if (codepage == 932) name = "Shift_JIS";
  if (codepage == 949) name = "windows-949";
  if (codepage == 65001) return util::lossy_utf8(bytes);
  UErrorCode err = U_ZERO_ERROR;
  std::string out(bytes.size() * 4 + 4, '\0');
  int32_t n = ucnv_convert("UTF-8", name.c_str(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                           static_cast<int32_t>(bytes.size()), &err);
  if (U_FAILURE(err)) return util::lossy_utf8(bytes);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool skipped_destination(std::string_view word) {
  static constexpr std::string_view kSkip[] = {"fonttbl", "colortbl", "stylesheet", "info",   "pict",
                                               "header",  "footer",   "headerl",    "headerr", "footerl",
                                               "footerr", "object",   "themedata",  "listtable", "listoverridetable",
                                               "rsidtbl", "generator", "xmlnstbl",  "latentstyles", "datastore"};
  return std::find(std::begin(kSkip), std::end(kSkip), word) != std::end(kSkip);
}

}  // namespace

std::string rtf_text(std::string_view rtf) {
  struct Group {
    bool skip = false;
    int uc = 1;
  };
  std::vector<Group> stack{Group{}};
  std::string out, pending;  // pending: code-page bytes not yet decoded
  int codepage = 1252;
  int skip_after_unicode = 0;
  // \u gives UTF-16 units: a high surrogate waits here for its low half; a
  // half left alone becomes U+FFFD.
  uint32_t high_surrogate = 0;
  auto drop_lone_surrogate = [&] {
    if (high_surrogate != 0) append_utf8(out, 0xFFFD);
    high_surrogate = 0;
  };
  auto flush = [&] {
    drop_lone_surrogate();
    out += decode_codepage(pending, codepage);
    pending.clear();
  };
  auto emit = [&](std::string_view s) {
    if (stack.back().skip) return;
    flush();
    out.append(s);
  };
  std::size_t i = 0;
  const std::size_t n = rtf.size();
  while (i < n) {
    char ch = rtf[i];
    if (ch == '{') {
      stack.push_back(stack.back());
      ++i;
      continue;
    }
    if (ch == '}') {
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    if (ch == '\r' || ch == '\n') {
      ++i;
      continue;
    }
    if (ch != '\\') {
      if (skip_after_unicode > 0) {
        --skip_after_unicode;
      } else if (!stack.back().skip) {
        flush();
        out.push_back(ch);
      }
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    if (i >= n) break;
    char c = rtf[i];
    if (c == '\'') {
      if (i + 2 < n) {
        uint32_t v = 0;
        std::string_view hex = rtf.substr(i + 1, 2);
        i += 3;
        if (skip_after_unicode > 0) {
          --skip_after_unicode;
          continue;
        }
        if (parse_u32(hex, 16, v) && !stack.back().skip) {
          drop_lone_surrogate();
          pending.push_back(static_cast<char>(v));
        }
      } else {
        i = n;
      }
      continue;
    }
    if (c == '*') {
      stack.back().skip = true;
      ++i;
      continue;
    }
    if (c == '\\' || c == '{' || c == '}') {
      std::string s(1, c);
      emit(s);
      ++i;
      continue;
    }
    if (c == '~') {
      emit("\u00a0");
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      emit("\n");
      ++i;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
    std::string_view word = rtf.substr(start, i - start);
    bool has_num = false;
    long num = 0;
    std::size_t num_start = i;
    if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
      std::from_chars(rtf.data() + num_start, rtf.data() + i, num);
      has_num = true;
    }
    if (i < n && rtf[i] == ' ') ++i;  // the delimiting space belongs to the word
    if (word == "par" || word == "line" || word == "sect" || word == "page") emit("\n");
    else if (word == "tab") emit("\t");
    else if (word == "cell") emit("\t");
    else if (word == "row") emit("\n");
    else if (word == "emdash") emit("—");
    else if (word == "endash") emit("–");
    else if (word == "bullet") emit("•");
    else if (word == "lquote") emit("‘");
    else if (word == "rquote") emit("’");
    else if (word == "ldblquote") emit("“");
    else if (word == "rdblquote") emit("”");
    else if (word == "ansicpg" && has_num) codepage = static_cast<int>(num);
    else if (word == "uc" && has_num) stack.back().uc = static_cast<int>(std::max(0L, num));
    else if (word == "u" && has_num) {
      long v = num < 0 ? num + 65536 : num;
      if (!stack.back().skip && v >= 0) {
        auto unit = static_cast<uint32_t>(v);
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate != 0) {
          uint32_t cp = 0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00);
          high_surrogate = 0;
          std::string s;
          append_utf8(s, cp);
          emit(s);
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
          flush();
          high_surrogate = unit;
        } else {
          std::string s;
          append_utf8(s, is_scalar(unit) ? unit : 0xFFFD);
          emit(s);
        }
      }
      skip_after_unicode = stack.back().uc;
    } else if (skipped_destination(word)) stack.back().skip = true;
  }
  flush();
  return util::trim(out);
}

}  // namespace preview
