/*
 * Turns a request for a picture of an asset into the path of a cached JPEG. PictureJob::read
 * checks the request against the index and copies what the render needs, so that run can work
 * without the connection. run opens the asset, looks for the cache file and otherwise goes through
 * one process-wide table of running renders to produce, which picks the renderer by kind and
 * extension. Failures are not remembered: the next request tries again.
 */
#include "preview/cache.hpp"

#include <future>
#include <map>
#include <mutex>
#include <system_error>

#include "db/locations.hpp"
#include "preview/lookup.hpp"
#include "preview/reduce.hpp"
#include "preview/tool.hpp"
#include "util/utf8.hpp"

namespace preview {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kThumbSide = 512;
constexpr uint32_t kPreviewSide = 1400;

// Image extensions the page shows itself, so no preview image is made.
bool webview_native(std::string_view ext) {
  return reducible_in_process(ext) || ext == "svg" || ext == "ico";
}

bool qualifies_for_preview(const AssetRow& row) {
  if (row.kind == "image") return !webview_native(row.ext);
  return row.kind == "pdf" || row.kind == "psd" || row.kind == "raw";
}

// An id becomes a file name: only letters, digits, "-" and "_" (asset ids are
// hexadecimal), so no id can reach outside the cache folder.
bool safe_file_stem(const std::string& id) {
  // Refusing the dot also keeps names apart: an id "a.cover" would have the thumbnail
  // "a.cover.jpg", which is the cover of "a".
  if (id.empty() || id.size() > 128) return false;
  for (unsigned char ch : id) {
    bool ok = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '-' ||
              ch == '_';
    if (!ok) return false;
  }
  return true;
}

// Renders in progress, by cache file. A request for a picture that is being
// rendered waits for that render and takes its outcome.
class InFlight {
 public:
  // The first caller for a key renders with the mutex released, so other keys are not held up. The
  // render must not ask for its own key again, as it would wait for itself.
  template <class F>
  std::optional<fs::path> once(const fs::path& key, F&& render) {
    std::unique_lock<std::mutex> l(mu_);
    if (auto it = running_.find(key); it != running_.end()) {
      // The future is copied under the lock because the rendering thread may erase the entry as
      // soon as the lock is released.
      auto shared = it->second;
      l.unlock();
      return shared.get();
    }
    std::promise<std::optional<fs::path>> done;
    running_.emplace(key, done.get_future().share());
    l.unlock();
    std::optional<fs::path> result;
    // An exception counts as a failed render. If it escaped, the key would stay in the table and
    // later requests for it would never render.
    try {
      result = render();
    } catch (...) {
      result.reset();
    }
    // The outcome is set before the entry is erased, so whoever still finds the entry gets a
    // result. A caller arriving after the erase starts anew and relies on its render to look for
    // the finished file first.
    done.set_value(result);
    l.lock();
    running_.erase(key);
    return result;
  }

 private:
  std::mutex mu_;
  std::map<fs::path, std::shared_future<std::optional<fs::path>>> running_;
};

InFlight& in_flight() {
  static InFlight table;
  return table;
}

bool tool(const char* mode, int in, const fs::path& out, uint32_t side) {
  return run_helper(mode, in, out, side);
}

}  // namespace

std::optional<Picture> picture_of_command(std::string_view command) {
  if (command == "ensure_thumbnail") return Picture::thumbnail;
  if (command == "ensure_preview_image") return Picture::preview_image;
  if (command == "ensure_cover") return Picture::cover;
  return std::nullopt;
}

std::optional<fs::path> picture_cache_path(Picture which, int64_t library_id, const std::string& asset_id) {
  if (!safe_file_stem(asset_id)) return std::nullopt;
  std::error_code ec;
  fs::path data = fs::absolute(db::data_dir(), ec);
  if (ec) return std::nullopt;
  const std::string lib = std::to_string(library_id);
  switch (which) {
    case Picture::thumbnail: return data / "thumbnails" / lib / (asset_id + ".jpg");
    case Picture::cover: return data / "thumbnails" / lib / (asset_id + ".cover.jpg");
    case Picture::preview_image: return data / "previews" / lib / (asset_id + ".jpg");
  }
  return std::nullopt;
}

// Each failed check returns the job with possible_ still false, which makes run give nothing. The
// flag is set only after the last check. Thumbnails have no kind check here; produce refuses the
// kinds it has no branch for.
PictureJob PictureJob::read(db::Conn& c, Picture which, const std::string& asset_id) {
  PictureJob job;
  auto row = asset_row(c, asset_id);
  if (!row) return job;
  if (which == Picture::preview_image && !qualifies_for_preview(*row)) return job;
  if (which == Picture::cover && row->kind != "audio") return job;
  auto root = library_root(c, row->library_id);
  if (!root) return job;
  if (!join_root(*root, row->rel_path)) return job;
  auto cache = picture_cache_path(which, row->library_id, asset_id);
  if (!cache) return job;
  job.possible_ = true;
  job.which_ = which;
  job.kind_ = row->kind;
  job.ext_ = row->ext;
  job.root_ = std::move(*root);
  job.rel_path_ = row->rel_path;
  job.cache_file_ = std::move(*cache);
  return job;
}

std::optional<std::string> PictureJob::run() const {
  if (!possible_) return std::nullopt;
  std::error_code ec;
  // A picture is given only while its asset file can be opened inside the
  // library, even when cached; renders read that open file and nothing else.
  auto file = open_asset_file(root_, rel_path_);
  if (!file) return std::nullopt;
  // Looks for the file again because another thread may have finished the same render between the
  // first look and this call's entry into the table. Without it the picture would be rendered
  // twice.
  auto done = [&]() -> std::optional<fs::path> {
    std::error_code e;
    if (fs::exists(cache_file_, e)) return cache_file_;
    return produce(file->get());
  };
  std::optional<fs::path> path = fs::exists(cache_file_, ec) ? std::optional(cache_file_)
                                                             : in_flight().once(cache_file_, done);
  if (!path) return std::nullopt;
  return util::lossy_utf8(path->native());
}

std::optional<fs::path> PictureJob::produce(int in) const {
  const fs::path& out = cache_file_;
  bool ok = false;
  switch (which_) {
    case Picture::thumbnail:
      if (kind_ == "image") {
        // The in-process reduction is tried only for extensions it supports, and the helper runs
        // when it is skipped or fails.
        ok = (reducible_in_process(ext_) && reduce_to_jpeg(in, ext_, out, kThumbSide)) ||
             tool("image", in, out, kThumbSide);
      } else if (kind_ == "video") {
        ok = tool("video", in, out, kThumbSide);
      } else if (kind_ == "pdf") {
        ok = tool("pdf", in, out, kThumbSide);  // no second attempt for a PDF thumbnail
      } else if (kind_ == "psd" && ext_ == "ai") {
        ok = tool("pdf", in, out, kThumbSide) || tool("image", in, out, kThumbSide);
      } else if (kind_ == "psd" || kind_ == "raw") {
        ok = tool("image", in, out, kThumbSide);
      } else if (kind_ == "font") {
        ok = tool("font", in, out, kThumbSide);
      }
      break;
    case Picture::preview_image:
      // Only kinds passed by qualifies_for_preview arrive here. An "ai" file of kind psd is tried
      // as a PDF first and as an image only if that fails.
      if (kind_ == "pdf" || (kind_ == "psd" && ext_ == "ai")) {
        ok = tool("pdf", in, out, kPreviewSide) || tool("image", in, out, kPreviewSide);
      } else {  // non-native images, other design files, raw
        ok = tool("image", in, out, kPreviewSide);
      }
      break;
    case Picture::cover:
      ok = tool("audio", in, out, kThumbSide);
      break;
  }
  // A kind without a branch, such as audio asked for a thumbnail, leaves ok false and ends here
  // like a failed render.
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> ensure_thumbnail(db::Conn& c, const std::string& asset_id) {
  return PictureJob::read(c, Picture::thumbnail, asset_id).run();
}

std::optional<std::string> ensure_preview_image(db::Conn& c, const std::string& asset_id) {
  return PictureJob::read(c, Picture::preview_image, asset_id).run();
}

// For an asset that is not audio, read returns an impossible job and run stops before opening the
// file.
std::optional<std::string> ensure_cover(db::Conn& c, const std::string& asset_id) {
  return PictureJob::read(c, Picture::cover, asset_id).run();
}

}  // namespace preview
