// The shell's built-in calls that need the desktop: the folder picker
// (GtkFileChooserNative), drag-out of files (a GTK drag source offering
// text/uri-list with a preview image) and the maximize toggle.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/asset_scope.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace shell {

using Reply = std::function<void(const Result<std::string>&)>;

class NativeCalls {
 public:
  NativeCalls(GtkWindow* window, GtkWidget* view, const AssetScope& scope);

  // Answers through reply (on the main loop, now or later). Returns false
  // when name is not one of these calls.
  bool handle(const std::string& name, const util::Json& args, Reply reply);

  // True while a drag-out started here is in progress.
  bool dragging_out() const { return drag_ != nullptr; }

 private:
  void open_dialog(const util::Json& args, Reply reply);
  Result<std::string> start_drag(const util::Json& args);
  static void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  static void on_drag_end(GtkWidget*, GdkDragContext*, gpointer);

  GtkWindow* window_;
  GtkWidget* view_;
  const AssetScope& scope_;
  GdkDragContext* drag_ = nullptr;
  std::vector<std::string> drag_uris_;
};

}  // namespace shell
