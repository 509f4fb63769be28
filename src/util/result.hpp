// Result type shared by every module: a value or the system's error text.
// Errors are human-readable texts, never numeric codes, so they can travel
// unchanged from the failing layer to the page.
#pragma once

#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

// For operations that succeed with nothing to return.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}
