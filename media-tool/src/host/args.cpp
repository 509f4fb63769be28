/*
 * Sorts the command line into an Invocation whose form tells the host what to do. Query modes are
 * tested first and need two arguments; anything else needs three, and only then is the mode
 * checked against the render list.
 */
#include "args.hpp"

#include <locale.h>

#include <array>
#include <cstdlib>

namespace thumb {
namespace {

constexpr std::array<std::string_view, 4> kQueryModes = {"duration", "dims", "meta", "fontinfo"};
constexpr std::array<std::string_view, 5> kRenderModes = {"video", "pdf", "image", "audio", "font"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

std::optional<double> parse_max_dim(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtod_l would skip leading white space, so it is refused beforehand.
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return std::nullopt;
    default:
      break;
  }
  std::string owned(text);
  // A fixed C locale keeps the point as decimal mark whatever locale the process uses.
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0)) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(owned.c_str(), &end, c_locale);
  freelocale(c_locale);
  // The whole text must be consumed: "512px" stops at "p" and is refused.
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

Invocation read_arguments(std::span<const char* const> args) {
  Invocation inv;
  if (args.size() < 2) return inv;
  if (one_of(kQueryModes, args[0])) {
    inv.form = Invocation::Form::query;
    inv.mode = args[0];
    inv.input = args[1];
    return inv;
  }
  if (args.size() == 2) return inv;
  inv.mode = args[0];
  inv.input = args[1];
  inv.output = args[2];
  // A refused text is no error; it gives the default 512.
  if (args.size() >= 4) inv.max_dim = parse_max_dim(args[3]).value_or(kDefaultMaxDim);
  inv.form = one_of(kRenderModes, inv.mode) ? Invocation::Form::render : Invocation::Form::unknown_mode;
  return inv;
}

}  // namespace thumb
