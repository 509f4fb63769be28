// Handlers of this area, wired into the dispatcher.
#include "commands/dispatch.hpp"

namespace commands {

void register_diagnostics_commands(Registry&) {}

}  // namespace commands
