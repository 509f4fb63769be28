#include "shell/main_loop.hpp"

#include <glib.h>

namespace shell {

void post_to_main(std::function<void()> work) {
  // Always through a source of the main context, never run in place: the
  // work must run on the thread that runs the main loop, whoever posts it.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MainLoopSink::emit(std::string_view event, const util::Json& payload) {
  std::string name(event);
  std::string json = util::dump_compact(payload);
  Deliver* deliver = &deliver_;
  post_to_main([deliver, name = std::move(name), json = std::move(json)] { (*deliver)(name, json); });
}

}  // namespace shell
