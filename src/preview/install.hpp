// Installing the media tool's image as an executable file, and deciding
// whether a file already there can be run.
//
// A file is trusted only once its bytes have been compared with the image in
// this process; after that, a status query that finds the same file (device,
// inode, size, change and modification times) is enough. A symbolic link, a
// file of another size or content, or one that is not executable is replaced.
// The install writes a temporary file named after this process beside the
// final name and renames it over that name, so a second process installing
// at the same time never shares a half-written file.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace preview {

class ToolInstaller {
 public:
  // The path of an executable copy of image at file (its folder is created
  // when missing), or nothing when it cannot be installed. Safe to call from
  // several threads; calls are serialised.
  std::optional<std::filesystem::path> ensure(const std::filesystem::path& file,
                                              std::span<const unsigned char> image);

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Identity& o) const;
  };
  bool trusted(const std::filesystem::path& file, std::span<const unsigned char> image, const Identity& id) const;
  void trust(const std::filesystem::path& file, std::span<const unsigned char> image, const Identity& id);
  std::optional<Identity> verify(const std::filesystem::path& file, std::span<const unsigned char> image) const;
  std::optional<Identity> install(const std::filesystem::path& file, std::span<const unsigned char> image) const;

  std::mutex mu_;
  // The file last found equal to the image, and that image.
  std::filesystem::path trusted_path_;
  const unsigned char* trusted_image_ = nullptr;
  std::size_t trusted_size_ = 0;
  std::optional<Identity> trusted_;
};

}  // namespace preview
