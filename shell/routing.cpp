/*
 * Sorts a call by its name: without the built-in prefix it goes to the application's dispatcher,
 * while a prefixed name must equal an entry of the permission list exactly or it is refused.
 */
#include "shell/routing.hpp"

#include <algorithm>

#include "app-config/permissions.hpp"
#include "app-config/window.hpp"

namespace shell {

Route route_of(std::string_view name) {
  if (!name.starts_with(app_config::kBuiltinPrefix)) return Route::Command;
  const auto& allowed = app_config::kAllowedBuiltins;
  return std::find(allowed.begin(), allowed.end(), name) != allowed.end() ? Route::Builtin : Route::Refused;
}

std::string permission_error(std::string_view name) {
  return std::string(name) + " not allowed: the permission list of window " + app_config::kMainWindow.label +
         " does not grant it";
}

std::string builtin_unavailable(std::string_view name) {
  return std::string(name) + " is not available in this shell";
}

}  // namespace shell
