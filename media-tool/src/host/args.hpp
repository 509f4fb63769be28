// Reading the command line of corvane-thumb.
//
//   corvane-thumb <duration|dims|meta|fontinfo> <in>                 (query form)
//   corvane-thumb <video|pdf|image|audio|font> <in> <out.jpg> [maxDim] (render form)
//
// Arguments beyond those listed are ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace thumb {

inline constexpr std::string_view kUsageLine =
    "usage: corvane-thumb <video|pdf|image|audio|font> <in> <out.jpg> [maxDim] | "
    "duration|dims|meta|fontinfo <in>";

inline constexpr double kDefaultMaxDim = 512;

struct Invocation {
  enum class Form {
    usage,         // print the usage line, exit 2
    query,         // mode is a query mode
    render,        // mode is a render mode
    unknown_mode,  // exit 2, nothing printed
  };
  Form form = Form::usage;
  std::string mode;
  std::string input;
  std::string output;
  double max_dim = kDefaultMaxDim;
};

// `args` are the arguments after the program path.
Invocation read_arguments(std::span<const char* const> args);

// The value of a maxDim text, or nothing when the text is refused: empty,
// starting with white space, or not a whole C-locale floating-point number
// (hexadecimal forms, infinity and not-a-number are numbers).
std::optional<double> parse_max_dim(std::string_view text);

}  // namespace thumb
