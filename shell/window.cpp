/*
 * Builds the GTK window around one WebKit view and joins the page to the backend in both
 * directions. A page call enters through on_message, is routed by name and is answered through a
 * Reply that may outlive the handler; backend events travel the other way, through the sink into
 * push_event. The drag handlers share Window::drag and turn GTK's motion, data, leave and drop
 * signals into the page's file-drop events. run_window_with depends on its order: the server's
 * port and token come before the policy and start script, and the view before the native calls.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app-config/identity.hpp"
#include "app-config/window.hpp"
#include "app-config/window_icon.hpp"
#include "app/crash_hook.hpp"
#include "db/locations.hpp"
#include "shell/drop_events.hpp"
#include "shell/http_serve.hpp"
#include "shell/list_stream.hpp"
#include "shell/main_loop.hpp"
#include "shell/native_calls.hpp"
#include "shell/routing.hpp"
#include "util/texts.hpp"

namespace shell {
namespace {

// The closing slash makes the prefix tests end at the origin; without it, a longer host name that
// begins with the same letters would pass too.
const std::string kAppPrefix = std::string(app_config::kAppOrigin) + "/";

// The state that callbacks receive as their user-data pointer. It is never freed, so they can keep
// the raw pointer; its members are filled in step by step before the main loop runs.
struct Window {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<WebFiles> files;
  Backend* backend = nullptr;
  std::unique_ptr<NativeCalls> native;
  std::string token;
  unsigned asset_port = 0;
  std::string csp;
  int exit_code = 0;

  // A file drag from outside the page (or a drag-out of ours coming back).
  struct Drag {
    // Set by the first accepted motion, and cleared when the drop is finished or a leave is
    // confirmed.
    bool active = false;
    // Set once path data has arrived and Enter was emitted. Over and Leave are held back until
    // then, so the page does not see them without an Enter.
    bool entered = false;
    // Tells the data handler that a drop is waiting for the paths, and keeps a leave from
    // resetting the drag meanwhile.
    bool dropping = false;
    std::vector<std::string> paths;
    double x = 0, y = 0;
    // Id of the queued idle callback that confirms a leave; 0 when none is queued.
    guint leave_source = 0;
  } drag;
};

// payload_json is spliced into the script as it stands, so it must already be valid JSON; the name
// is quoted and escaped here. The script does nothing while the page has not defined its receiver.
void push_event(Window* w, const std::string& name, const std::string& payload_json) {
  // The sink exists before the view does, so an event arriving in between is dropped.
  if (!w->view) return;
  std::string js = "window.__corvaneEvent&&window.__corvaneEvent(" + util::dump_compact(util::Json(name)) + "," +
                   payload_json + ")";
  webkit_web_view_evaluate_javascript(w->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// --- page files on corvane://app/ -------------------------------------------

void serve_scheme(WebKitURISchemeRequest* req, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  const char* path = webkit_uri_scheme_request_get_path(req);
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  // The handler is registered for the whole scheme, so another host under it also lands here and
  // gets the 404 answer.
  auto file = uri.starts_with(kAppPrefix) ? w->files->get(path ? path : "/") : std::nullopt;
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Security-Policy", w->csp.c_str());
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  GBytes* bytes = nullptr;
  std::string type = "text/plain; charset=utf-8";
  if (file) {
    bytes = g_bytes_new(file->bytes.data(), file->bytes.size());
    type = file->content_type;
  } else {
    static constexpr char kMissing[] = "not found";
    // Leaves out the terminating zero: the array has 10 bytes, the body 9.
    bytes = g_bytes_new_static(kMissing, sizeof kMissing - 1);
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, file ? 200 : 404, file ? "OK" : "Not Found");
  // WebKit reads the MIME type alone here; the charset travels in the header.
  webkit_uri_scheme_response_set_content_type(resp, type.substr(0, type.find(';')).c_str());
  soup_message_headers_append(h, "Content-Type", type.c_str());
  // The response takes over the header object here, which is why h has no unref below.
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- the page's calls --------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
};

// Wraps WebKit's reply so that it can be answered after on_message has returned: the extra
// references keep the reply and its context alive until then. The state is shared because
// std::function copies its closure, and all copies must agree on whether the answer was given.
Reply make_reply(JSCContext* ctx, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(ctx))});
  return [pending](const Result<std::string>& r) {
    // The first answer wins. It releases both references and clears the pointer, so a second call
    // through any copy does nothing.
    if (!pending->reply) return;
    if (r) {
      JSCValue* v = jsc_value_new_string(pending->ctx, r->c_str());
      webkit_script_message_reply_return_value(pending->reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, r.error().c_str());
    }
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->ctx);
    pending->reply = nullptr;
  };
}

// Returns TRUE on each path to tell WebKit that the reply is handled here, whether it was given at
// once or will come later from the backend or a native call.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  const char* page = webkit_web_view_get_uri(w->view);
  if (!page || !std::string_view(page).starts_with(kAppPrefix)) {
    webkit_script_message_reply_return_error_message(reply, "calls are accepted from the application page only");
    return TRUE;
  }
  Reply answer = make_reply(jsc_value_get_context(value), reply);
  if (!jsc_value_is_object(value)) {
    answer(fail("a call must be {cmd, args}"));
    return TRUE;
  }
  JSCValue* cmd = jsc_value_object_get_property(value, "cmd");
  JSCValue* args = jsc_value_object_get_property(value, "args");
  std::string name;
  if (jsc_value_is_string(cmd)) {
    gchar* s = jsc_value_to_string(cmd);
    name = s;
    g_free(s);
  }
  // Missing, undefined and null arguments all become an empty object. The same text stays when the
  // value has no JSON form, such as a function, for which the conversion returns null.
  std::string args_json = "{}";
  if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    gchar* j = jsc_value_to_json(args, 0);
    if (j) args_json = j;
    g_free(j);
  }
  g_object_unref(cmd);
  g_object_unref(args);
  // Catches a missing cmd, one that is not a string, and an empty string alike, since name stays
  // empty in all three cases.
  if (name.empty()) {
    answer(fail("a call must be {cmd, args}"));
    return TRUE;
  }

  switch (route_of(name)) {
    case Route::Refused:
      answer(fail(permission_error(name)));
      break;
    case Route::Builtin: {
      auto parsed = util::parse_json(args_json);
      // Built-in calls get an object in every case: arguments such as [1,2] are replaced by {}.
      // Commands below receive the JSON text unchanged.
      util::Json obj = parsed && parsed->is_object() ? *parsed : util::Json::object();
      // True means that NativeCalls has taken over the answer, perhaps for later; only on false
      // may this function answer itself.
      if (w->native->handle(name, obj, answer)) break;
      // No subscriptions are kept here. push_event offers the page whatever the sink delivers, so
      // both calls are merely acknowledged.
      if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
        answer(std::string("null"));
      } else if (name == "plugin:event|emit") {
        if (!obj.contains("event") || !obj["event"].is_string()) {
          answer(fail("plugin:event|emit needs an event name"));
        } else {
          // An event emitted without a payload carries JSON null.
          w->backend->env().events.emit(obj["event"].get<std::string>(), obj.value("payload", util::Json(nullptr)));
          answer(std::string("null"));
        }
      } else {
        answer(fail(builtin_unavailable(name)));
      }
      break;
    }
    case Route::Command:
      w->backend->submit(name, args_json, answer);
      break;
  }
  return TRUE;
}

// --- navigation stays inside the application --------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) {
  // A request for a new window is dropped whatever its address, so the page stays in this one
  // view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
    if (!uri || !std::string_view(uri).starts_with(kAppPrefix)) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  // FALSE leaves the decision to WebKit's default, which covers navigation inside the application
  // and the response decisions.
  return FALSE;
}

// --- file drops --------------------------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Atoms are interned, so equal names share one value and comparing them needs no string work.
bool offers_files(GdkDragContext* ctx) {
  for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  return false;
}

// A drag the window turns into file-drop events: files from another
// application, or a drag-out of ours dropped back on the window. The page's
// own drags stay with WebKit.
bool is_file_drag(Window* w, GdkDragContext* ctx) {
  // Null for a drag from another application, so the test below only turns away drags that began
  // in this view.
  GtkWidget* source = gtk_drag_get_source_widget(ctx);
  if (source == GTK_WIDGET(w->view) && !w->native->dragging_out()) return false;
  return offers_files(ctx);
}

// Leave is sent with an empty path list; the other phases carry the paths stored by the last data
// reply.
void emit_drop(Window* w, DropPhase phase) {
  const auto& d = w->drag;
  auto payload = drop_payload(phase == DropPhase::Leave ? std::vector<std::string>{} : d.paths, d.x, d.y);
  w->backend->env().events.emit(drop_event_name(phase), payload);
}

// GTK reports logical pixels and the events carry device pixels: (100, 50) at scale factor 2
// becomes (200, 100).
void set_position(Window* w, gint x, gint y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->view));
  w->drag.x = static_cast<double>(x) * scale;
  w->drag.y = static_cast<double>(y) * scale;
}

// The id must go back to 0, because removing a source that is already gone makes GLib complain.
void cancel_pending_leave(Window* w) {
  if (w->drag.leave_source) g_source_remove(w->drag.leave_source);
  w->drag.leave_source = 0;
}

// Returning FALSE passes the drag on to WebKit; TRUE claims it. The check is made only while no
// drag is active, so a claimed drag stays claimed until it is reset.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  if (!w->drag.active && !is_file_drag(w, ctx)) return FALSE;
  // Motion after a leave means the drag is still over the window, so the queued Leave must not
  // fire.
  cancel_pending_leave(w);
  set_position(w, x, y);
  if (!w->drag.active) {
    // Clears what an earlier drag left behind. This also wipes the position just stored, so it is
    // set again below. No queued source is lost, since it was cancelled above.
    w->drag = {};
    w->drag.active = true;
    set_position(w, x, y);
    // The reply comes through on_drag_data_received, which emits Enter; until then, further motion
    // only updates the position.
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);  // the paths, for the enter event
  } else if (w->drag.entered) {
    emit_drop(w, DropPhase::Over);
  }
  // GDK expects a status for each motion that is claimed; without it the source would not learn
  // that a drop is accepted.
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  if (!w->drag.active) return;
  // WebKit was not shown this drag's motion, so its own leave handling is kept out as well.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK leaves right before it drops; only a leave not followed by a drop counts.
  cancel_pending_leave(w);
  // The idle callback runs only after the current signal has been dealt with. When a drop follows
  // directly, on_drag_drop cancels it first; otherwise it emits Leave and resets the drag.
  w->drag.leave_source = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* w = static_cast<Window*>(p);
        // Cleared before the drag is reset, since returning G_SOURCE_REMOVE destroys this source
        // and its id must not be used again.
        w->drag.leave_source = 0;
        if (w->drag.active && !w->drag.dropping) {
          if (w->drag.entered) emit_drop(w, DropPhase::Leave);
          w->drag = {};
        }
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  if (!w->drag.active) return FALSE;
  cancel_pending_leave(w);
  set_position(w, x, y);
  // Must be set before the data is requested, because the data handler reads it to decide whether
  // to finish the drop.
  w->drag.dropping = true;
  gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
  return TRUE;
}

// Serves the requests of both motion and drop. For a drop that comes before any paths have
// arrived, one reply emits Enter and then Drop, so the page still sees them in order.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer wp) {
  auto* w = static_cast<Window*>(wp);
  if (!w->drag.active) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* raw = gtk_selection_data_get_data(data);
  gint len = gtk_selection_data_get_length(data);
  // A failed transfer has a negative length and yields an empty list, so the phases are still
  // emitted.
  w->drag.paths = raw && len > 0 ? paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), len))
                                 : std::vector<std::string>{};
  if (!w->drag.entered) {
    w->drag.entered = true;
    emit_drop(w, DropPhase::Enter);
  }
  if (w->drag.dropping) {
    emit_drop(w, DropPhase::Drop);
    // TRUE reports success, and FALSE tells the source not to delete its files: the drop is a
    // copy.
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    w->drag = {};
  }
}

// --- assembly ----------------------------------------------------------------

std::string page_csp(unsigned port) {
  // The port is known only once the server runs, so the policy is built at run time. The loopback
  // origin is allowed for images, media, fonts and connections, but not for scripts or styles.
  const std::string loop = "http://127.0.0.1:" + std::to_string(port);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: " +
         loop + "; media-src 'self' blob: " + loop + "; font-src 'self' data: " + loop + "; connect-src 'self' " +
         loop + "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// Runs before any page script: the asset URL base and the streamed list's
// address, and the stored theme on the root element so the first paint
// already has the theme's background.
std::string document_start_script(unsigned port, const std::string& token) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  // Ends in "&path=" so that the page completes the address by appending a path.
  const std::string base = origin + "/asset?token=" + token + "&path=";
  const std::string list = origin + "/list?token=" + token;
  // Both addresses are written as JSON strings, which makes them valid script literals. The try
  // block keeps unreadable or damaged stored settings from stopping the script; the theme
  // attribute is then left unset.
  return "window.__CORVANE__=Object.freeze({assetBase:" + util::dump_compact(util::Json(base)) +
         ",listBase:" + util::dump_compact(util::Json(list)) + "});try{var p=JSON.parse(localStorage.getItem('corvane.ui.v1')||'null');"
         "if(p&&p.theme==='light')document.documentElement.setAttribute('data-theme','light');}catch(e){}";
}

// The installed icon theme's icon when it has one (so the desktop's own
// sizes are used), else the copy carried in the executable, offered at the
// usual sizes smallest first (an X server without big requests takes no icon
// data beyond 256 KiB, and GDK drops every size from the first that does not
// fit).
void set_window_icon(GtkWindow* window) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), app_config::kBundleId)) {
    gtk_window_set_icon_name(window, app_config::kBundleId);
    return;
  }
  const auto png = app_config::window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // close comes first in the condition so that it runs even after a failed write: a loader has to
  // be closed before its last reference is dropped.
  if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
      GList* sizes = nullptr;
      for (int size : {16, 32, 48, 64})
        sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_HYPER));
      // The loader owns icon, so the list takes a reference of its own; g_list_free_full below
      // drops one for each entry.
      sizes = g_list_append(sizes, g_object_ref(icon));
      gtk_window_set_icon_list(window, sizes);
      g_list_free_full(sizes, g_object_unref);
    }
  }
  g_object_unref(loader);
}

}  // namespace

int run_window_with(state::AppState& state, std::vector<std::string> cli_args,
                    std::chrono::steady_clock::time_point start, app::WindowHooks hooks, WindowOptions options) {
  g_set_prgname("corvane");
  // Start-up failures go through the crash hook like every other one, so
  // they leave a crash log and an index line. A missing display is the usual
  // one, so it is also said in plain words, not only inside the log.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "corvane: %s (set DISPLAY or WAYLAND_DISPLAY, or start it under xvfb-run)\n",
                 texts::kWindowNoDisplay);
    app::panic(texts::kWindowNoDisplay);
  }

  auto* w = new Window;  // lives until the process ends
  w->files.emplace(options.files);
  shell::MainLoopSink* sink = new MainLoopSink([w](const std::string& event, const std::string& payload) {
    push_event(w, event, payload);
  });
  w->backend = new Backend(state, *sink, std::move(cli_args), start, options.dispatcher);

  // The asset mapping: a loopback server with a per-run token.
  std::string error;
  w->token = random_token();
  // Fills in asset_port, which the policy and the start script both need, so the server has to
  // start before either is built.
  SoupServer* assets =
      start_asset_server(w->backend->scope(), w->token, app_config::kAppOrigin, &w->asset_port, &error);
  if (!assets) app::panic(std::string(texts::kAssetServerFailed) + error);
  // The streamed asset list, on the same server behind the same checks.
  soup_server_add_handler(
      assets, "/list",
      [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer wp) {
        serve_list(msg, *static_cast<Window*>(wp)->backend, app_config::kAppOrigin);
      },
      w, nullptr);
  w->csp = page_csp(w->asset_port);

  // Web context with persistent storage in the data directory.
  const auto data = db::data_dir();
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
      "base-data-directory", (data / "webview").c_str(), "base-cache-directory", (data / "webview-cache").c_str(),
      nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  webkit_web_context_register_uri_scheme(ctx, app_config::kAppScheme, serve_scheme, w, nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string boot = document_start_script(w->asset_port, w->token);
  // Injected into the top frame only, so a frame inside the page is not handed the token.
  WebKitUserScript* script = webkit_user_script_new(boot.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // Connected before the name is registered, so that no message can arrive without a handler. The
  // signal detail and the registered name must match.
  g_signal_connect(ucm, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "corvane", nullptr);

  // The context and the content manager can be set only at construction, so both must be complete
  // before this point.
  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stdout);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);

  const auto& def = app_config::kMainWindow;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), def.title);
  gtk_window_set_default_size(GTK_WINDOW(w->window), def.width, def.height);
  set_window_icon(GTK_WINDOW(w->window));
  GdkGeometry hints{};
  hints.min_width = def.min_width;
  hints.min_height = def.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  // Needs the finished window and view, and has to exist before the page loads, since on_message
  // and the drag handlers use it unchecked.
  w->native = std::make_unique<NativeCalls>(GTK_WINDOW(w->window), GTK_WIDGET(w->view), w->backend->scope());
  // Without these handlers, drags over the view are left to WebKit.
  if (def.file_drop) {
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
  }
  g_signal_connect(w->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  // Closing the window leaves exit_code at 0; only an exit requested through the backend sets
  // another value.
  w->backend->on_exit([w](int code) {
    w->exit_code = code;
    gtk_main_quit();
  });

  // Runs before the backend starts and before the page is loaded, so the hook's work is in place
  // when the first call arrives.
  if (hooks.setup) hooks.setup(w->backend->env());
  w->backend->start();
  webkit_web_view_load_uri(w->view, (kAppPrefix + def.page).c_str());
  gtk_widget_show_all(w->window);
  gtk_main();

  // No shutdown work: a command still running (a scan) ends with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips destructors and stdio flushing. That keeps a command still running from losing
  // objects under it, and is why both streams are flushed by hand above.
  if (!w->backend->stop_if_idle()) std::_Exit(w->exit_code);
  return w->exit_code;
}

}  // namespace shell
