// corvane-thumb: renders one media file to a JPEG or reads one fact of it.
// Each run does one job and ends; the exit code and the one line printed on
// standard output are the whole reply (see exit_codes.hpp).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

#include "../common/exit_codes.hpp"
#include "../common/image_header.hpp"
#include "../common/json_reply.hpp"
#include "../common/limits.hpp"
#include "args.hpp"
#include "movie_duration.hpp"
#include "plugins.hpp"

namespace thumb {
namespace {

// Ends the process at once: stdout is flushed, but no destructor runs, so
// background work still inside a library cannot race the exit.
[[noreturn]] void finish(int code) {
  std::fflush(stdout);
  ::_exit(code);
}

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Hostile files must not make a run take the machine: the pixel checks
// refuse large pictures before decoding, and these limits catch the rest.
void limit_resources() {
  rlimit as{kAddressSpaceLimit, kAddressSpaceLimit};
  ::setrlimit(RLIMIT_AS, &as);
  rlimit cpu{kCpuSecondsLimit, kCpuSecondsLimit};
  ::setrlimit(RLIMIT_CPU, &cpu);
  // Fewer malloc arenas keep worker threads from reserving address space.
  ::mallopt(M_ARENA_MAX, 2);
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Family family_of(const std::string& mode) {
  if (mode == "video" || mode == "audio" || mode == "duration" || mode == "meta") return Family::av;
  if (mode == "pdf") return Family::pdf;
  if (mode == "image" || mode == "dims") return Family::image;
  return Family::font;  // font, fontinfo
}

// What a mode replies when its input cannot be read at all.
int unreadable_input(const std::string& mode) {
  if (mode == "meta" || mode == "fontinfo") return print_json_reply(JsonMap::object());
  if (mode == "duration") return kNoDuration;
  if (mode == "dims") return kNoDims;
  if (mode == "pdf") return kPdfUnreadable;
  if (mode == "image") return kImageUnreadable;
  if (mode == "audio") return kNoCover;
  if (mode == "font") return kNoFontFace;
  return kRenderFailed;  // video
}

// What a mode replies when its work failed part-way (out of memory).
int failed_run(const std::string& mode) {
  if (mode == "pdf" || mode == "image" || mode == "font") return kRenderFailed;
  return unreadable_input(mode);
}

int run_in_family(const Invocation& inv) {
  CorvaneThumbRun run = load_family(family_of(inv.mode));
  if (run == nullptr) return unreadable_input(inv.mode);
  try {
    return run(inv.mode.c_str(), inv.input.c_str(), inv.output.c_str(), inv.max_dim);
  } catch (...) {
    return failed_run(inv.mode);
  }
}

int run(const Invocation& inv) {
  switch (inv.form) {
    case Invocation::Form::usage:
      print_line(kUsageLine);
      return kUsage;
    case Invocation::Form::unknown_mode:
      return kUsage;
    case Invocation::Form::query:
    case Invocation::Form::render:
      break;
  }
  // Devices and pipes could block a mode without a time limit forever.
  if (!is_regular_file(inv.input)) return unreadable_input(inv.mode);
  // The common queries are answered from headers without loading a family.
  if (inv.mode == "dims") {
    if (auto size = read_image_header_of_file(inv.input)) {
      print_line(std::to_string(size->width) + " " + std::to_string(size->height));
      return kOk;
    }
  } else if (inv.mode == "duration") {
    if (auto seconds = movie_duration_seconds(inv.input)) {
      print_line(format_seconds(*seconds));
      return kOk;
    }
  }
  return run_in_family(inv);
}

}  // namespace
}  // namespace thumb

int main(int argc, char** argv) {
  thumb::limit_resources();
  std::span<const char* const> args(const_cast<const char* const*>(argv) + 1,
                                    static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  thumb::finish(thumb::run(thumb::read_arguments(args)));
}
