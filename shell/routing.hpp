// Where one call of the page goes: the application's dispatcher, one of the
// shell's built-in calls, or a refusal by the permission list.
#pragma once

#include <string>
#include <string_view>

namespace shell {

enum class Route { Command, Builtin, Refused };

Route route_of(std::string_view name);

// The shell's answer to a built-in call outside the permission list.
std::string permission_error(std::string_view name);
// The answer to a permitted built-in call this shell does not provide.
std::string builtin_unavailable(std::string_view name);

}  // namespace shell
