/*
 * Answers three named calls from the page with native GTK actions: a file dialog, an outgoing file
 * drag and a maximize toggle. NativeCalls::handle picks the action by name and passes on a reply
 * callback, which the dialog keeps until the user responds and the other two call before
 * returning. A drag outlives its call: start_drag stores its context and URIs, and the view's two
 * drag signals later use them to supply the data and then to clear the state. Comparing contexts
 * keeps these drags apart from those the page starts itself.
 */
#include "shell/native_calls.hpp"

#include <memory>

namespace shell {
namespace {

// A data URL ("data:image/png;base64,...") or a local image file as a pixbuf.
GdkPixbuf* load_drag_image(const util::Json& image) {
  if (!image.is_string()) return nullptr;
  const std::string text = image.get<std::string>();
  if (text.starts_with("data:")) {
    auto comma = text.find(";base64,");
    if (comma == std::string::npos) return nullptr;
    gsize n = 0;
    // The marker ";base64," is 8 characters long, so the payload starts at comma + 8: in
    // "data:image/png;base64,..." the marker is found at 14 and decoding starts at 22.
    guchar* bytes = g_base64_decode(text.c_str() + comma + 8, &n);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* out = nullptr;
    if (gdk_pixbuf_loader_write(loader, bytes, n, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
      out = gdk_pixbuf_loader_get_pixbuf(loader);
      // The loader owns the pixbuf, so it needs a reference of its own to survive the unref of the
      // loader below. The caller releases it.
      if (out) g_object_ref(out);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    g_free(bytes);
    return out;
  }
  // Text without the "data:" prefix yields null, and start_drag then shows the default icon.
  return nullptr;
}

}  // namespace

NativeCalls::NativeCalls(GtkWindow* window, GtkWidget* view, const AssetScope& scope)
    : window_(window), view_(view), scope_(scope) {
  // Both handlers receive this as a plain pointer, so the object must stay alive while the view
  // can still emit these signals.
  g_signal_connect(view_, "drag-data-get", G_CALLBACK(on_drag_data_get), this);
  g_signal_connect(view_, "drag-end", G_CALLBACK(on_drag_end), this);
}

// True means the name was recognised and reply is used, at once or when the dialog closes; false
// means reply was never called.
bool NativeCalls::handle(const std::string& name, const util::Json& args, Reply reply) {
  if (name == "plugin:dialog|open") {
    open_dialog(args, std::move(reply));
    return true;
  }
  if (name == "plugin:drag|start_drag") {
    reply(start_drag(args));
    return true;
  }
  if (name == "plugin:window|toggle_maximize") {
    if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
    else gtk_window_maximize(window_);
    reply(std::string("null"));
    return true;
  }
  return false;
}

void NativeCalls::open_dialog(const util::Json& args, Reply reply) {
  const bool directory = args.value("directory", util::Json(false)).is_boolean() && args["directory"].get<bool>();
  const bool multiple = args.value("multiple", util::Json(false)).is_boolean() && args["multiple"].get<bool>();
  std::string title = args.value("title", util::Json("")).is_string() ? args["title"].get<std::string>() : "";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? nullptr : title.c_str(), window_,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The dialog answers after open_dialog has returned, so the reply and the choice of answer shape
  // move to the heap.
  struct Pending {
    Reply reply;
    bool multiple;
  };
  auto* pending = new Pending{std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     // Takes ownership back, so the reply is freed when this handler ends.
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                     util::Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       util::Json list = util::Json::array();
                       for (GSList* f = files; f; f = f->next) list.push_back(static_cast<const char*>(f->data));
                       g_slist_free_full(files, g_free);
                       // With multiple set, one chosen file /a still gives ["/a"]; without it the
                       // answer is "/a". Cancelling leaves null.
                       if (pending->multiple) answer = list;
                       else if (!list.empty()) answer = list[0];
                     }
                     pending->reply(util::dump_compact(answer));
                     g_object_unref(d);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Checks the whole list before touching the current drag: one bad path refuses the call and leaves
// a running drag alone.
Result<std::string> NativeCalls::start_drag(const util::Json& args) {
  auto item = args.find("item");
  if (item == args.end() || !item->is_array() || item->empty())
    return fail("plugin:drag|start_drag needs item: a list of absolute paths");
  std::vector<std::string> uris;
  for (const auto& p : *item) {
    if (!p.is_string()) return fail("plugin:drag|start_drag needs item: a list of absolute paths");
    // The URI is built from the path the scope resolved, not from the text the page sent.
    auto real = scope_.resolve(p.get<std::string>());
    if (!real) return fail("plugin:drag|start_drag refused a path outside the asset scope: " + p.get<std::string>());
    gchar* uri = g_filename_to_uri(real->c_str(), nullptr, nullptr);
    if (!uri) return fail("plugin:drag|start_drag cannot name " + p.get<std::string>());
    uris.emplace_back(uri);
    g_free(uri);
  }
  // The new URIs are still in a local here, so a drag-end for the cancelled drag, which clears
  // drag_uris_, cannot empty them.
  if (drag_) gtk_drag_cancel(drag_);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  // This is a copy to be freed, or null when no event is being handled.
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* ctx = gtk_drag_begin_with_coordinates(view_, targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!ctx) return fail("plugin:drag|start_drag: the native drag could not start");
  drag_ = ctx;
  drag_uris_ = std::move(uris);
  if (GdkPixbuf* icon = load_drag_image(args.value("image", util::Json(nullptr)))) {
    gtk_drag_set_icon_pixbuf(ctx, icon, 0, 0);
    g_object_unref(icon);
  } else {
    gtk_drag_set_icon_default(ctx);
  }
  return std::string("null");
}

void NativeCalls::on_drag_data_get(GtkWidget* w, GdkDragContext* ctx, GtkSelectionData* data, guint, guint,
                                   gpointer self_p) {
  auto* self = static_cast<NativeCalls*>(self_p);
  if (ctx != self->drag_) return;  // the page's own drag: WebKit answers
  std::vector<gchar*> list;
  for (auto& u : self->drag_uris_) list.push_back(u.data());
  // gtk_selection_data_set_uris expects a null-terminated array and copies the strings, so
  // borrowing them from drag_uris_ is enough.
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
  // Stops the view's own handling from running after this and replacing the data.
  g_signal_stop_emission_by_name(w, "drag-data-get");
}

void NativeCalls::on_drag_end(GtkWidget* w, GdkDragContext* ctx, gpointer self_p) {
  auto* self = static_cast<NativeCalls*>(self_p);
  // A late end of an earlier, replaced drag also stops here, so it cannot clear the URIs of the
  // current one.
  if (ctx != self->drag_) return;
  self->drag_ = nullptr;
  self->drag_uris_.clear();
  g_signal_stop_emission_by_name(w, "drag-end");
}

}  // namespace shell
