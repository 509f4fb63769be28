// Process entry.
#include <cstdio>
#include <cstring>

#include "app-config/identity.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s linux-%s\n", app_config::kProductName, app_config::kVersion, CORVANE_CPU);
      return 0;
    }
  }
  std::fprintf(stderr, "the window is not available in this build\n");
  return 1;
}
