/*
 * Turns file drops into the named events and JSON payloads the page listens for. An injected drop
 * passes through drop_from_json, which checks it and settles its phases, and then drop_events,
 * which builds one name and payload per phase in order. Separately, paths_from_uri_list turns a
 * text/uri-list into local paths. Nothing here keeps state or emits anything; the caller does
 * that.
 */
#include "shell/drop_events.hpp"

#include <glib.h>

namespace shell {

const char* drop_event_name(DropPhase phase) {
  switch (phase) {
    case DropPhase::Enter: return "corvane://drag-enter";
    case DropPhase::Over: return "corvane://drag-over";
    case DropPhase::Drop: return "corvane://drag-drop";
    case DropPhase::Leave: return "corvane://drag-leave";
  }
  return "";
}

namespace {
// Whole pixel positions stay integers in the payload.
util::Json coordinate(double v) {
  // 120.0 goes out as 120, while 120.5 stays a fraction.
  if (v == static_cast<double>(static_cast<int64_t>(v))) return util::Json(static_cast<int64_t>(v));
  return util::Json(v);
}
}  // namespace

util::Json drop_payload(const std::vector<std::string>& paths, double x, double y) {
  util::Json list = util::Json::array();
  for (const auto& p : paths) list.push_back(p);
  return util::Json{{"paths", list}, {"position", util::Json{{"x", coordinate(x)}, {"y", coordinate(y)}}}};
}

Result<InjectedDrop> drop_from_json(const util::Json& body) {
  if (!body.is_object()) return fail("drop must be an object");
  InjectedDrop d;
  auto paths = body.find("paths");
  if (paths == body.end() || !paths->is_array()) return fail("paths must be a list of texts");
  for (const auto& p : *paths) {
    if (!p.is_string()) return fail("paths must be a list of texts");
    d.paths.push_back(p.get<std::string>());
  }
  if (auto pos = body.find("position"); pos != body.end()) {
    // A missing x or y reads as null and fails here, so the lookups below find numbers. Without
    // any position the drop stays at 0, 0.
    if (!pos->is_object() || !pos->value("x", util::Json()).is_number() || !pos->value("y", util::Json()).is_number())
      return fail("position must be {x, y} numbers");
    d.x = (*pos)["x"].get<double>();
    d.y = (*pos)["y"].get<double>();
  }
  auto type = body.find("type");
  if (type == body.end() || type->is_null()) {
    d.phases = {DropPhase::Enter, DropPhase::Over, DropPhase::Drop};
    return d;
  }
  if (!type->is_string()) return fail("type must be enter, over, drop or leave");
  const std::string t = type->get<std::string>();
  if (t == "enter") d.phases = {DropPhase::Enter};
  else if (t == "over") d.phases = {DropPhase::Over};
  else if (t == "drop") d.phases = {DropPhase::Drop};
  else if (t == "leave") d.phases = {DropPhase::Leave};
  else return fail("type must be enter, over, drop or leave");
  return d;
}

std::vector<std::pair<std::string, util::Json>> drop_events(const InjectedDrop& drop) {
  std::vector<std::pair<std::string, util::Json>> out;
  // A leave event carries an empty list even when the drop names paths, but keeps the position.
  for (auto phase : drop.phases)
    out.emplace_back(drop_event_name(phase),
                     drop_payload(phase == DropPhase::Leave ? std::vector<std::string>{} : drop.paths, drop.x, drop.y));
  return out;
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> out;
  std::string text(uri_list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = uris; u && *u; ++u) {
    gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
    if (file && file[0] == '/') out.emplace_back(file);
    g_free(file);
  }
  g_strfreev(uris);
  return out;
}

}  // namespace shell
