// The system's fixed message texts, in one place. These are part of the
// interface (the page and the self-test compare them), so keep them byte-exact.
#pragma once

namespace texts {

// Database and records
inline constexpr const char* kNoRows = "Query returned no rows";

// Command layer
inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";
inline constexpr const char* kOpenDbFailed = "failed to open local sqlite";

// Library index

// Library organization

// Previews and content extraction

// Cleanup, updater, diagnostics, self-test

}  // namespace texts
