// The entry point every mode family exports. The tool itself links only the
// C and C++ runtimes; each family (FFmpeg, poppler, libvips, FreeType) is a
// shared object embedded in the executable and loaded for the modes that
// need it, so a run pays the loading cost of its own libraries only.
#pragma once

extern "C" {

// Runs `mode` and returns its exit code. Query modes print their reply on
// standard output; the caller flushes it and ends the process.
using CorvaneThumbRun = int (*)(const char* mode, const char* input, const char* output,
                                double max_dim);

#define CORVANE_THUMB_ENTRY "corvane_thumb_run"
}
