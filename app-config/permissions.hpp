// The shell's built-in calls the page may make, besides the application's own
// commands. Everything named "plugin:..." that is not listed here is refused
// with the shell's permission error.
#pragma once

#include <array>
#include <string_view>

namespace app_config {

inline constexpr std::array<std::string_view, 37> kAllowedBuiltins = {
    // application: identity queries and listener registration
    "plugin:app|name", "plugin:app|version", "plugin:app|identifier", "plugin:app|bundle_type",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    // events: emitting, subscribing, unsubscribing
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // paths: queries and joins
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    // window: queries only, plus the maximize toggle
    "plugin:window|inner_position", "plugin:window|outer_position", "plugin:window|inner_size",
    "plugin:window|outer_size", "plugin:window|is_maximized", "plugin:window|is_fullscreen",
    "plugin:window|scale_factor", "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize",
    // webview: queries only
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // dialog plugin
    "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask",
    "plugin:dialog|confirm",
    // drag-out plugin
    "plugin:drag|start_drag",
    // resources
    "plugin:resources|close", "plugin:image|new",
};

// The prefix that marks a built-in call of the shell.
inline constexpr std::string_view kBuiltinPrefix = "plugin:";

}  // namespace app_config
