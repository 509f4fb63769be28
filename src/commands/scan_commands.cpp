// Handlers of this area, wired into the dispatcher.
#include "commands/dispatch.hpp"

namespace commands {

void register_scan_commands(Registry&) {}

}  // namespace commands
