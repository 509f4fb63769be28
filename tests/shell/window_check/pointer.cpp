// The real pointer under Xvfb, moved and pressed through XTest, and the
// window properties the desktop reads. Kept apart from the rest of the check:
// Xlib's macros clash with ordinary names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace window_check {

void drag_pointer(int from_x, int from_y, int to_x, int to_y) {
  using namespace std::chrono_literals;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  auto move = [d](int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    std::this_thread::sleep_for(15ms);
  };
  move(from_x, from_y);
  std::this_thread::sleep_for(200ms);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(500ms);  // time for a page to answer the press
  for (int i = 1; i <= 40; ++i) move(from_x + ((to_x - from_x) * i) / 40, from_y + ((to_y - from_y) * i) / 40);
  std::this_thread::sleep_for(300ms);
  move(to_x, to_y);
  std::this_thread::sleep_for(300ms);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  std::this_thread::sleep_for(300ms);
  XCloseDisplay(d);
}

std::vector<long> icon_property(GtkWindow* window) {
  std::vector<long> out;
  const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_WM_ICON", False), 0, LONG_MAX, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);  // 32-bit items arrive as longs
    out.assign(longs, longs + count);
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  return out;
}

}  // namespace window_check
