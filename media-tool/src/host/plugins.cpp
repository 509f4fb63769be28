// Each family's shared object is carried in the executable's read-only data
// (see embedded_families.cpp). Loading copies it into an anonymous memory
// file and opens that with the dynamic loader, so the tool stays one file
// and no family touches the disk.
#include "plugins.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "embedded_families.hpp"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace thumb {
namespace {

// Kernels that seal memory files against execution by default need it asked
// for; older kernels do not know the flag and refuse it.
int executable_memory_file(const char* name) {
  int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name, MFD_CLOEXEC);
  return fd;
}

}  // namespace

CorvaneThumbRun load_family(Family family) {
  EmbeddedBlob blob = embedded_family(family);
  if (blob.begin == nullptr || blob.end <= blob.begin) return nullptr;
  int fd = executable_memory_file(blob.name);
  if (fd < 0) return nullptr;
  const unsigned char* data = blob.begin;
  std::size_t left = static_cast<std::size_t>(blob.end - blob.begin);
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the loader keeps its own mapping
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<CorvaneThumbRun>(::dlsym(handle, CORVANE_THUMB_ENTRY));
}

}  // namespace thumb
