// Build-time tool: renders the application icon's SVG into one square PNG.
//   corvane-render-icon ICON.svg SIZE OUT.png
// The PNG carries no metadata (no time, no software name), so the same
// libvips renders the same bytes on every build.
#include <vips/vips8>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ICON.svg SIZE OUT.png\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0])) {
    std::fprintf(stderr, "render-icon: libvips did not start\n");
    return 1;
  }
  const int size = std::atoi(argv[2]);
  if (size < 1 || size > 4096) {
    std::fprintf(stderr, "render-icon: bad size %s\n", argv[2]);
    return 2;
  }
  try {
    // The SVG is rendered at the target size, not scaled from a bitmap.
    vips::VImage icon = vips::VImage::thumbnail(argv[1], size, vips::VImage::option()->set("height", size));
    icon.pngsave(argv[3], vips::VImage::option()->set("strip", true)->set("compression", 9));
  } catch (const vips::VError& e) {
    std::fprintf(stderr, "render-icon: %s\n", e.what());
    return 1;
  }
  return 0;
}
