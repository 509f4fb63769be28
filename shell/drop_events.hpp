// The window's file-drop events as the page receives them: names
// "corvane://drag-enter", "-over", "-drop" and "-leave", each with
// {paths: [absolute paths], position: {x, y}} in physical pixels.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace shell {

enum class DropPhase { Enter, Over, Drop, Leave };

const char* drop_event_name(DropPhase phase);
util::Json drop_payload(const std::vector<std::string>& paths, double x, double y);

// An injected drop of the test bridge: {paths, position: {x, y}, type?}
// where type is "enter", "over", "drop" or "leave"; without a type the whole
// enter, over, drop sequence is emitted.
struct InjectedDrop {
  std::vector<DropPhase> phases;
  std::vector<std::string> paths;
  double x = 0, y = 0;
};
Result<InjectedDrop> drop_from_json(const util::Json& body);
std::vector<std::pair<std::string, util::Json>> drop_events(const InjectedDrop& drop);

// The local files of a text/uri-list (comments and non-file URIs skipped).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace shell
