/*
 * Finds a picture's size by offering the bytes to one small reader per format and taking the first
 * answer. A reader checks its format's signature, then picks the size out of fixed offsets or
 * walks segments, directories or boxes to reach it. They share no state beyond the ByteReader, and
 * a missing field makes a reader answer nothing, after which the next one is tried. The file and
 * buffer entry points differ just in the callback they supply.
 */
#include "image_header.hpp"

#include "byte_reader.hpp"
#include "regular_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace thumb {
namespace {

// Joins two optional fields into a size, so callers can pass reads unchecked; a missing or zero
// side gives nothing.
std::optional<PixelSize> size_of(std::optional<std::uint32_t> w, std::optional<std::uint32_t> h) {
  if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
  return PixelSize{*w, *h};
}

std::optional<PixelSize> png(const ByteReader& b) {
  // Eight signature bytes and a four-byte chunk length come first, so the type of the first chunk
  // stands at 12 and its data at 16.
  if (!b.starts_with(0, "\x89PNG\r\n\x1a\n") || !b.starts_with(12, "IHDR")) return std::nullopt;
  return size_of(b.be32(16), b.be32(20));
}

std::optional<PixelSize> gif(const ByteReader& b) {
  if (!b.starts_with(0, "GIF87a") && !b.starts_with(0, "GIF89a")) return std::nullopt;
  return size_of(b.le16(6), b.le16(8));
}

std::optional<PixelSize> jpeg(const ByteReader& b) {
  if (!b.starts_with(0, "\xff\xd8")) return std::nullopt;
  std::uint64_t at = 2;
  // At the top of each round, at points to the 0xff that opens a segment. The cap bounds the walk
  // through a file made of endless tiny segments.
  for (int segments = 0; segments < 10000; ++segments) {
    auto ff = b.u8(at);
    if (!ff || *ff != 0xff) return std::nullopt;
    auto marker = b.u8(at + 1);
    while (marker && *marker == 0xff) marker = b.u8(++at + 1);  // fill bytes
    if (!marker) return std::nullopt;
    std::uint32_t m = *marker;
    if (m == 0x01 || (m >= 0xd0 && m <= 0xd8)) {  // markers without a length
      at += 2;
      continue;
    }
    if (m == 0xd9 || m == 0xda) return std::nullopt;  // end, or scan data before any frame
    auto length = b.be16(at + 2);
    // The length counts its own two bytes but not the marker, so less than 2 is invalid. A segment
    // at 2 with length 16 puts the next one at 2 + 2 + 16 = 20.
    if (!length || *length < 2) return std::nullopt;
    // Start-of-frame markers fill c0 to cf except c4 (Huffman tables), c8 (reserved) and cc
    // (arithmetic coding conditions), which carry no size.
    bool frame = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
    // After marker, length and one precision byte, the height comes before the width.
    if (frame) return size_of(b.be16(at + 7), b.be16(at + 5));
    at += 2 + *length;
  }
  return std::nullopt;
}

std::optional<PixelSize> webp(const ByteReader& b) {
  if (!b.starts_with(0, "RIFF") || !b.starts_with(8, "WEBP")) return std::nullopt;
  if (b.starts_with(12, "VP8 ")) {
    if (!b.starts_with(23, "\x9d\x01\x2a")) return std::nullopt;
    auto w = b.le16(26), h = b.le16(28);
    if (!w || !h) return std::nullopt;
    // The low 14 bits are the size; the top two are an upscaling hint and must be masked off.
    return size_of(*w & 0x3fff, *h & 0x3fff);
  }
  if (b.starts_with(12, "VP8L")) {
    auto sig = b.u8(20), bits = b.le32(21);
    if (!sig || *sig != 0x2f || !bits) return std::nullopt;
    // Both sides are stored minus one in 14 bits each, packed back to back: 639 in the low bits
    // means a width of 640.
    return size_of(1 + (*bits & 0x3fff), 1 + ((*bits >> 14) & 0x3fff));
  }
  if (b.starts_with(12, "VP8X")) {
    auto w0 = b.le16(24), w1 = b.u8(26), h0 = b.le16(27), h1 = b.u8(29);
    if (!w0 || !w1 || !h0 || !h1) return std::nullopt;
    // The canvas sides are 24-bit values minus one, put together from a 16-bit low part and an
    // 8-bit high part.
    return size_of(1 + (*w0 | (*w1 << 16)), 1 + (*h0 | (*h1 << 16)));
  }
  return std::nullopt;
}

std::optional<PixelSize> bmp(const ByteReader& b) {
  if (!b.starts_with(0, "BM")) return std::nullopt;
  auto dib = b.le32(14);
  if (!dib) return std::nullopt;
  // The old 12-byte header has 16-bit sides; headers of 40 bytes and more have signed 32-bit ones.
  if (*dib == 12) return size_of(b.le16(18), b.le16(20));
  if (*dib < 40) return std::nullopt;
  auto w = b.le32(18), h = b.le32(22);
  if (!w || !h) return std::nullopt;
  auto sw = static_cast<std::int32_t>(*w), sh = static_cast<std::int32_t>(*h);
  if (sw <= 0 || sh == 0 || sh == INT32_MIN) return std::nullopt;
  // A negative height marks rows stored top to bottom, so -480 is reported as 480. It is widened
  // to 64 bits before the sign is changed.
  return PixelSize{sw, sh < 0 ? -std::int64_t{sh} : sh};
}

std::optional<PixelSize> psd(const ByteReader& b) {
  if (!b.starts_with(0, "8BPS")) return std::nullopt;
  auto version = b.be16(4);
  if (!version || (*version != 1 && *version != 2)) return std::nullopt;
  // The height is stored before the width.
  return size_of(b.be32(18), b.be32(14));
}

std::optional<PixelSize> ico(const ByteReader& b) {
  // The length is given explicitly because the signature contains zero bytes, at which a plain
  // literal would be cut. Type 1 is an icon, type 2 a cursor.
  if (!b.starts_with(0, std::string_view("\0\0\1\0", 4)) && !b.starts_with(0, std::string_view("\0\0\2\0", 4)))
    return std::nullopt;
  auto count = b.le16(4), w = b.u8(6), h = b.u8(7);
  if (!count || *count == 0 || !w || !h) return std::nullopt;
  // A side is one byte, so 256 is stored as 0. The size is that of the first directory entry.
  return size_of(*w == 0 ? 256 : *w, *h == 0 ? 256 : *h);
}

// TIFF and TIFF-based raw files. A raw file whose first image is a reduced
// preview (DNG) reports its largest full-size sub-image instead.
struct TiffImage {
  // The defaults matter when tags are absent: a zero side is refused by size_of in the end, and
  // subfile_type 0 counts as a full-size image.
  std::uint32_t width = 0, height = 0, subfile_type = 0;
  std::vector<std::uint32_t> sub_ifds;
};

std::optional<PixelSize> tiff(const ByteReader& b) {
  bool little;
  if (b.starts_with(0, "II*\0")) little = true;
  else if (b.starts_with(0, "MM\0*")) little = false;
  else return std::nullopt;
  auto u16 = [&](std::uint64_t at) { return little ? b.le16(at) : b.be16(at); };
  auto u32 = [&](std::uint64_t at) { return little ? b.le32(at) : b.be32(at); };
  auto read_ifd = [&](std::uint64_t at) -> std::optional<TiffImage> {
    auto count = u16(at);
    if (!count || *count > 4096) return std::nullopt;
    TiffImage image;
    for (std::uint32_t i = 0; i < *count; ++i) {
      // Entries are 12 bytes each after a two-byte count: in a directory at 8, the second entry
      // starts at 8 + 2 + 12 = 22.
      std::uint64_t entry = at + 2 + 12 * i;
      auto tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
      if (!tag || !type || !n) return std::nullopt;
      auto value = [&]() -> std::optional<std::uint32_t> {
        // A 16-bit value (type 3) sits in the first two bytes of the four-byte field. Reading all
        // four in a big-endian file would turn 02 80 00 00, which is 640, into 0x02800000.
        return *type == 3 ? u16(entry + 8) : u32(entry + 8);
      };
      if (*tag == 256 || *tag == 257 || *tag == 254) {
        auto v = value();
        if (!v) return std::nullopt;
        (*tag == 256 ? image.width : *tag == 257 ? image.height : image.subfile_type) = *v;
      } else if (*tag == 330 && (*type == 4 || *type == 13) && *n <= 64) {
        // A single offset is stored in the entry itself; several are stored elsewhere, and the
        // entry holds the position of that list.
        std::uint64_t list = *n == 1 ? entry + 8 : u32(entry + 8).value_or(0);
        for (std::uint32_t k = 0; k < *n; ++k)
          if (auto off = u32(list + 4 * k)) image.sub_ifds.push_back(*off);
      }
    }
    return image;
  };
  auto first = u32(4);
  if (!first) return std::nullopt;
  auto ifd0 = read_ifd(*first);
  if (!ifd0) return std::nullopt;
  TiffImage best = *ifd0;
  // Bit 0 marks a reduced-size image. Without it the first directory's size stands, and sub-images
  // are not looked at.
  if ((ifd0->subfile_type & 1) != 0) {
    for (auto off : ifd0->sub_ifds) {
      auto sub = read_ifd(off);
      // The areas are multiplied in 64 bits, as two 32-bit sides can overflow 32. If no full-size
      // sub-image is larger, the preview's own size is reported.
      if (sub && sub->subfile_type == 0 &&
          std::uint64_t{sub->width} * sub->height > std::uint64_t{best.width} * best.height)
        best = *sub;
    }
  }
  return size_of(best.width, best.height);
}

// HEIF (HEIC, AVIF): the "ispe" property of the primary item.
std::optional<PixelSize> heif(const ByteReader& b) {
  auto ftyp = box_at(b, 0, UINT64_MAX);
  if (!ftyp || ftyp->type != "ftyp") return std::nullopt;
  static constexpr std::string_view brands[] = {"heic", "heix", "hevc", "heim", "heis", "hevm",
                                                "hevs", "mif1", "msf1", "avif", "avis"};
  bool known = false;
  // The first brand is followed by a four-byte minor version, hence one step of 8 and then steps
  // of 4 through the compatible brands.
  for (std::uint64_t at = ftyp->body; at + 4 <= ftyp->end && !known; at += at == ftyp->body ? 8 : 4)
    for (auto brand : brands) known = known || b.starts_with(at, brand);
  if (!known) return std::nullopt;
  auto meta = find_child(b, ftyp->end, UINT64_MAX, "meta");
  if (!meta) return std::nullopt;
  std::uint64_t body = meta->body + 4;  // version and flags
  auto pitm = find_child(b, body, meta->end, "pitm");
  auto iprp = find_child(b, body, meta->end, "iprp");
  if (!pitm || !iprp) return std::nullopt;
  auto pitm_version = b.u8(pitm->body);
  // Item numbers are 16 bits wide in version 0 of this box and 32 bits in later ones.
  auto primary = pitm_version == 0u ? b.be16(pitm->body + 4) : b.be32(pitm->body + 4);
  auto ipco = find_child(b, iprp->body, iprp->end, "ipco");
  auto ipma = find_child(b, iprp->body, iprp->end, "ipma");
  if (!primary || !ipco || !ipma) return std::nullopt;
  // flags also holds the version in its top byte, which does no harm because just bit 0 is tested;
  // that bit selects two-byte property entries.
  auto version = b.u8(ipma->body), flags = b.be32(ipma->body);
  auto entries = b.be32(ipma->body + 4);
  if (!version || !flags || !entries) return std::nullopt;
  std::uint64_t at = ipma->body + 8;
  for (std::uint32_t e = 0; e < *entries && at < ipma->end; ++e) {
    auto item = *version < 1 ? b.be16(at) : b.be32(at);
    at += *version < 1 ? 2 : 4;
    auto count = b.u8(at++);
    if (!item || !count) return std::nullopt;
    for (std::uint32_t k = 0; k < *count; ++k) {
      auto raw = (*flags & 1) ? b.be16(at) : b.u8(at);
      at += (*flags & 1) ? 2 : 1;
      if (!raw) return std::nullopt;
      // Entries of other items are skipped only after at has moved past them, or the next item
      // would be read from the wrong place.
      if (*item != *primary) continue;
      // The top bit says whether the property is essential and is not part of the index: 0x83
      // means index 3.
      std::uint32_t index = (*flags & 1) ? (*raw & 0x7fff) : (*raw & 0x7f);
      std::uint64_t prop = ipco->body;
      // Indexes count from 1, so index 3 steps over two boxes; index 0 means no property and is
      // refused below.
      for (std::uint32_t i = 1; i < index && prop < ipco->end; ++i) {
        auto skipped = box_at(b, prop, ipco->end);
        if (!skipped) return std::nullopt;
        prop = skipped->end;
      }
      auto property = box_at(b, prop, ipco->end);
      if (index >= 1 && property && property->type == "ispe")
        return size_of(b.be32(property->body + 4), b.be32(property->body + 8));
    }
  }
  return std::nullopt;
}

// SVG: the root element's width and height (or its viewBox) at 72 dpi.
std::optional<double> svg_length(std::string_view text) {
  std::string s(text);
  char* end = nullptr;
  double value = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return std::nullopt;
  // unit points into s, so it is valid only while s lives.
  std::string_view unit(end);
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) unit.remove_suffix(1);
  double factor;
  if (unit.empty() || unit == "px" || unit == "pt") factor = 1;
  else if (unit == "pc") factor = 12;
  else if (unit == "in") factor = 72;
  else if (unit == "cm") factor = 72 / 2.54;
  else if (unit == "mm") factor = 72 / 25.4;
  else return std::nullopt;  // relative units: left to the full reader
  double px = value * factor;
  // strtod also accepts "inf" and "nan", which end here.
  if (!std::isfinite(px) || px <= 0) return std::nullopt;
  return px;
}

std::optional<std::string> svg_attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = 0; (at = tag.find(name, at)) != std::string_view::npos; at += name.size()) {
    // Whitespace must precede the name, so that "stroke-width" is not taken for "width".
    bool boundary = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
    std::size_t p = at + name.size();
    while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r')) ++p;
    if (!boundary || p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r')) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
    std::size_t close = tag.find(tag[p], p + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(p + 1, close - p - 1));
  }
  return std::nullopt;
}

std::optional<PixelSize> svg(const ByteReader& b) {
  std::string head = b.text(0, 8192);
  std::size_t lead = head.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  if (lead == std::string::npos || head[lead] != '<') return std::nullopt;
  std::size_t open = head.find("<svg");
  if (open == std::string::npos) return std::nullopt;
  std::size_t close = head.find('>', open);
  if (close == std::string::npos) return std::nullopt;
  std::string_view tag(head.data() + open + 4, close - open - 4);
  auto width = svg_attribute(tag, "width"), height = svg_attribute(tag, "height");
  double w, h;
  if (width && height) {
    auto pw = svg_length(*width), ph = svg_length(*height);
    if (!pw || !ph) return std::nullopt;
    w = *pw, h = *ph;
  } else if (!width && !height) {
    auto box = svg_attribute(tag, "viewBox");
    if (!box) return std::nullopt;
    std::string numbers = *box;
    // sscanf expects blanks between the numbers: "0,0,24,24" becomes "0 0 24 24".
    std::replace(numbers.begin(), numbers.end(), ',', ' ');
    double x, y;
    if (std::sscanf(numbers.c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h) != 4) return std::nullopt;
  } else {
    return std::nullopt;
  }
  auto rw = rounded_pixels(w), rh = rounded_pixels(h);
  // rounded_pixels raises small values to 1, so a viewBox width of -5 would pass as 1 without the
  // sign tests.
  if (!rw || !rh || !(w > 0) || !(h > 0)) return std::nullopt;
  return PixelSize{*rw, *rh};
}

}  // namespace

std::optional<PixelSize> read_image_header(const ReadAt& read) {
  ByteReader b(read);
  // svg stands last; it has to search text for its tag, while the others test bytes at known
  // places.
  for (auto reader : {png, jpeg, gif, webp, bmp, tiff, psd, ico, heif, svg})
    if (auto size = reader(b)) return size;
  return std::nullopt;
}

std::optional<PixelSize> read_image_header(std::span<const std::uint8_t> bytes) {
  return read_image_header([bytes](std::uint64_t offset, std::uint8_t* out, std::size_t size) -> std::size_t {
    // This test comes first because the subtraction below would wrap for an offset past the end.
    if (offset >= bytes.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
    std::memcpy(out, bytes.data() + offset, n);
    return n;
  });
}

std::optional<PixelSize> read_image_header_of_file(const std::string& path) {
  RegularFile file(path);
  if (!file.is_open()) return std::nullopt;
  // The callback holds the bare descriptor, so file has to stay open until the header has been
  // read.
  return read_image_header(file.reader());
}

}  // namespace thumb
