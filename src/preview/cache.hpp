// Thumbnails, preview images and audio covers, cached as JPEG files in the
// data directory:
//   thumbnails/<library id>/<asset id>.jpg        longest side 512
//   thumbnails/<library id>/<asset id>.cover.jpg  longest side 512
//   previews/<library id>/<asset id>.jpg          longest side 1400
// A cache file is trusted by its existence alone and never removed here.
//
// A request has two halves so that rendering never holds the database lock:
// PictureJob::read takes what the render needs from the index (the caller
// holds the lock), and PictureJob::run renders without it, on any thread.
// Requests for the same picture that overlap share one render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace preview {

enum class Picture { thumbnail, preview_image, cover };

// The picture a command name asks for ("ensure_thumbnail",
// "ensure_preview_image", "ensure_cover"), or nothing for other names.
std::optional<Picture> picture_of_command(std::string_view command);

// Where a picture of an asset is cached (nothing for an id that cannot name
// a file of its own).
std::optional<std::filesystem::path> picture_cache_path(Picture which, int64_t library_id,
                                                        const std::string& asset_id);

class PictureJob {
 public:
  // A job that produces nothing (for example when the lock is poisoned).
  PictureJob() = default;

  // Reads the asset row and its library's root; with the database lock held.
  static PictureJob read(db::Conn& c, Picture which, const std::string& asset_id);

  // The cached picture's absolute path, rendered now when it is not cached
  // yet, or nothing when none can be produced: the asset file is gone, its
  // kind has no such picture, or the render failed. Without the lock.
  std::optional<std::string> run() const;

 private:
  std::optional<std::filesystem::path> produce(int asset_fd) const;

  bool possible_ = false;
  Picture which_ = Picture::thumbnail;
  std::string kind_;
  std::string ext_;
  std::string root_;      // the library root
  std::string rel_path_;  // the asset file below it
  std::filesystem::path cache_file_;
};

// Both halves at once, on the caller's connection and thread.
std::optional<std::string> ensure_thumbnail(db::Conn& c, const std::string& asset_id);
std::optional<std::string> ensure_preview_image(db::Conn& c, const std::string& asset_id);
std::optional<std::string> ensure_cover(db::Conn& c, const std::string& asset_id);

}  // namespace preview
