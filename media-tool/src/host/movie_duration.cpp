/*
 * Walks the box tree from the file type box to the movie header and divides its duration by its
 * timescale. The file size bounds the outer search and each parent box bounds the search for its
 * children; a missing piece ends the walk with no value.
 */
#include "movie_duration.hpp"

#include <cmath>

#include "../common/byte_reader.hpp"
#include "../common/regular_file.hpp"

namespace thumb {
namespace {

std::optional<double> from_movie_box(const ByteReader& b, std::uint64_t file_size) {
  auto first = box_at(b, 0, file_size);
  if (!first || first->type != "ftyp") return std::nullopt;
  auto moov = find_child(b, first->end, file_size, "moov");
  if (!moov) return std::nullopt;
  // Fragmented movies keep their length outside the header; a movie
  // without tracks has nothing to play.
  if (find_child(b, moov->body, moov->end, "mvex") || !find_child(b, moov->body, moov->end, "trak"))
    return std::nullopt;
  auto mvhd = find_child(b, moov->body, moov->end, "mvhd");
  if (!mvhd) return std::nullopt;
  auto version = b.u8(mvhd->body);
  std::optional<std::uint32_t> timescale;
  std::optional<std::uint64_t> duration;
  // The version sets the field widths and so the offsets. A version byte that cannot be read
  // matches neither branch.
  if (version == 0u) {
    timescale = b.be32(mvhd->body + 12);
    // All bits set means the length is unknown, so it stays unset.
    if (auto d = b.be32(mvhd->body + 16); d && *d != UINT32_MAX) duration = *d;
  } else if (version == 1u) {
    timescale = b.be32(mvhd->body + 20);
    if (auto d = b.be64(mvhd->body + 24); d && *d != UINT64_MAX) duration = *d;
  }
  if (!timescale || !duration || *timescale == 0 || *duration == 0) return std::nullopt;
  // A duration of 3000 at timescale 600 gives 5 seconds.
  double seconds = static_cast<double>(*duration) / *timescale;
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<double> movie_duration_seconds(const std::string& path) {
  RegularFile file(path);
  if (!file.is_open()) return std::nullopt;
  ReadAt read = file.reader();
  return from_movie_box(ByteReader(read), file.size());
}

}  // namespace thumb
