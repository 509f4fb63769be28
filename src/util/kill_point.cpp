/*
 * Compares an environment variable with the name of the place reached and kills the process on a
 * match.
 */
#include "util/kill_point.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace util {
namespace {

// SIGKILL cannot be caught, so no destructors or exit handlers run.
void kill_if(std::string_view wanted, std::string_view name) {
  if (wanted != name) return;
  ::kill(::getpid(), SIGKILL);
  ::pause();
}

}  // namespace

void kill_point(std::string_view name) {
  if (const char* wanted = std::getenv(kKillPointEnv)) kill_if(wanted, name);
}

void kill_point(std::string_view name, std::size_t n) {
  if (const char* wanted = std::getenv(kKillPointEnv)) kill_if(wanted, std::string(name) + ":" + std::to_string(n));
}

}  // namespace util
