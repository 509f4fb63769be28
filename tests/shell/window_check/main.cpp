// The real GTK window under Xvfb with a test page of its own: the page
// checks the shell's contract (calls and replies, events from the command
// thread, permissions, the asset mapping, the content-security policy,
// navigation, a file dragged in from another window, the stored theme on
// first paint, the minimum size) and ends
// through ui_selftest_report, which prints the UI_SELFTEST_RESULT line.
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app-config/window.hpp"
#include "db/db.hpp"
#include "db/locations.hpp"
#include "shell/window.hpp"

namespace window_check {
std::span<const shell::EmbeddedFile> page_files();
// Drags with the real pointer (XTest) from one screen point to another and
// drops there (pointer.cpp).
void drag_pointer(int from_x, int from_y, int to_x, int to_y);
// The window's _NET_WM_ICON property: width, height, pixels, and again for
// each size (pointer.cpp).
std::vector<long> icon_property(GtkWindow* window);
}

namespace {

// 1 x 1 PNG.
constexpr const char* kProbePng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

void write_probe_image() {
  gsize n = 0;
  guchar* bytes = g_base64_decode(kProbePng, &n);
  auto dir = db::data_dir() / "thumbnails";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "probe.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes), n);
  g_free(bytes);
}

// A second window offering one file as text/uri-list, at the right of the
// screen; shown on the main loop.
void show_drag_source(const std::string& uri, std::promise<void>* shown) {
  struct Source {
    std::string uri;
    std::promise<void>* shown;
  };
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* src = static_cast<Source*>(p);
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(win), 1600, 100);
        gtk_window_set_default_size(GTK_WINDOW(win), 200, 200);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(win), box);
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(targets, 0);
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
        gtk_drag_source_set_target_list(box, targets);
        gtk_target_list_unref(targets);
        auto on_get = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uri) {
          gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
          gtk_selection_data_set_uris(data, uris);
        };
        g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), g_strdup(src->uri.c_str()));
        g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer shown) -> gboolean {
                           static_cast<std::promise<void>*>(shown)->set_value();
                           return FALSE;
                         }),
                         src->shown);
        gtk_widget_show_all(win);
        delete src;
        return G_SOURCE_REMOVE;
      },
      new Source{uri, shown});
}

// A second window that accepts file drops, at the right of the screen; what
// it receives goes to *received (main loop only until the drop is done).
void show_drop_target(std::promise<void>* shown, std::string* received) {
  struct Target {
    std::promise<void>* shown;
    std::string* received;
  };
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* t = static_cast<Target*>(p);
        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_move(GTK_WINDOW(win), 1600, 100);
        gtk_window_set_default_size(GTK_WINDOW(win), 200, 200);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(win), box);
        gtk_drag_dest_set(box, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
        gtk_drag_dest_add_uri_targets(box);
        auto on_data = +[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer out) {
          gchar** uris = gtk_selection_data_get_uris(data);
          for (gchar** u = uris; u && *u; ++u) *static_cast<std::string*>(out) += std::string(*u) + "\n";
          g_strfreev(uris);
        };
        g_signal_connect(box, "drag-data-received", G_CALLBACK(on_data), t->received);
        g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer shown) -> gboolean {
                           static_cast<std::promise<void>*>(shown)->set_value();
                           return FALSE;
                         }),
                         t->shown);
        gtk_widget_show_all(win);
        delete t;
        return G_SOURCE_REMOVE;
      },
      new Target{shown, received});
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  auto conn = db::open();
  if (!conn) {
    std::fprintf(stderr, "failed to open local sqlite: %s\n", conn.error().c_str());
    return 101;
  }
  write_probe_image();
  state::AppState state(std::move(*conn));

  // Test-only commands: an event emitted from the command thread, and a
  // request to shrink the window below its minimum.
  shell::Backend::Dispatcher dispatcher = [](commands::Env& env, std::string_view name,
                                             std::string_view args) -> Result<std::string> {
    if (name == "window_check_emit") {
      env.events.emit("window-check-ping", util::Json{{"from", "command-thread"}});
      return std::string("null");
    }
    if (name == "window_check_shrink") {
      g_idle_add(
          [](gpointer) -> gboolean {
            for (GList* l = gtk_window_list_toplevels(); l; l = l->next) gtk_window_resize(GTK_WINDOW(l->data), 500, 300);
            return G_SOURCE_REMOVE;
          },
          nullptr);
      return std::string("null");
    }
    if (name == "window_check_drag_in") {
      // Runs on the command thread while the main loop handles the drag.
      auto parsed = util::parse_json(args);
      std::string path = parsed && parsed->contains("path") ? (*parsed)["path"].get<std::string>() : "";
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      std::promise<void> shown;
      auto ready = shown.get_future();
      show_drag_source(uri ? uri : "", &shown);
      g_free(uri);
      if (ready.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fail("source window not shown");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      window_check::drag_pointer(1700, 200, 700, 400);
      return std::string("null");
    }
    if (name == "window_check_drag_out") {
      // The pointer presses on the page at (150, 150), where the page starts
      // a drag-out, and carries it to the other window.
      static std::string received;
      std::promise<void> shown;
      auto ready = shown.get_future();
      show_drop_target(&shown, &received);
      if (ready.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fail("target window not shown");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      window_check::drag_pointer(150, 150, 1700, 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::promise<std::string> got;
      auto text = got.get_future();
      struct Read {
        std::promise<std::string>* got;
      };
      g_idle_add(
          [](gpointer p) -> gboolean {
            auto* r = static_cast<Read*>(p);
            r->got->set_value(received);
            delete r;
            return G_SOURCE_REMOVE;
          },
          new Read{&got});
      return util::dump_compact(util::Json(text.get()));
    }
    if (name == "window_check_answer_dialog") {
      // Answers the open folder picker: {path} chooses it, no path cancels.
      auto parsed = util::parse_json(args);
      std::string* path = nullptr;
      if (parsed && parsed->contains("path") && (*parsed)["path"].is_string())
        path = new std::string((*parsed)["path"].get<std::string>());
      // The chooser loads a folder asynchronously: choose it, then answer a
      // little later.
      g_idle_add(
          [](gpointer p) -> gboolean {
            auto* path = static_cast<std::string*>(p);
            for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
              if (path && GTK_IS_FILE_CHOOSER_DIALOG(l->data))
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(l->data), path->c_str());
            g_timeout_add(
                500,
                [](gpointer p) -> gboolean {
                  auto* path = static_cast<std::string*>(p);
                  for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
                    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data))
                      gtk_dialog_response(GTK_DIALOG(l->data), path ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
                  delete path;
                  return G_SOURCE_REMOVE;
                },
                path);
            return G_SOURCE_REMOVE;
          },
          path);
      return std::string("null");
    }
    if (name == "window_check_drag_within") {
      // The page's own drag from (150, 150) to (400, 400).
      window_check::drag_pointer(150, 150, 400, 400);
      return std::string("null");
    }
    if (name == "window_check_icon") {
      // The main window's icon: {name, sizes}.
      std::promise<std::string> got;
      auto text = got.get_future();
      g_idle_add(
          [](gpointer p) -> gboolean {
            auto* got = static_cast<std::promise<std::string>*>(p);
            util::Json icon = {{"name", nullptr}, {"sizes", util::Json::array()}};
            for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
              GtkWindow* win = GTK_WINDOW(l->data);
              if (g_strcmp0(gtk_window_get_title(win), app_config::kMainWindow.title) != 0) continue;
              if (const gchar* n = gtk_window_get_icon_name(win)) icon["name"] = n;
              // What the desktop sees: the sizes in the window's icon property.
              auto property = window_check::icon_property(win);
              util::Json sizes = util::Json::array();
              for (size_t at = 0; at + 2 <= property.size(); at += 2 + property[at] * property[at + 1])
                sizes.push_back(std::to_string(property[at]) + "x" + std::to_string(property[at + 1]));
              icon["sizes"] = sizes;
            }
            got->set_value(util::dump_compact(icon));
            return G_SOURCE_REMOVE;
          },
          &got);
      return text.get();
    }
    return commands::dispatch(env, name, args);
  };

  std::vector<std::string> cli_args(argv, argv + argc);
  return shell::run_window_with(state, cli_args, start, app::WindowHooks{},
                                shell::WindowOptions{.files = window_check::page_files(),
                                                     .dispatcher = dispatcher,
                                                     .console_to_stdout = true});
}
