/*
 * Works on the top-level windows of an X display through a separate client connection: one entry
 * point passes the keyboard focus through them and leaves it on none, the other copies one
 * window's pixels into an RGBA image. Each call opens its own connection and closes it before
 * returning, so no connection outlives a call. Both look only at the root window's direct children
 * and pass over those that are not viewable.
 */
#include "window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace quarlo::player::testing {
namespace {

// The viewable top-level windows.
std::vector<Window> viewable_windows(Display* d) {
  std::vector<Window> out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

int ignore_error(Display*, XErrorEvent*) { return 0; }  // a window that went meanwhile

}  // namespace

bool take_focus_away(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  std::vector<Window> windows = viewable_windows(d);
  // Xlib's error handler is process-wide, so the old one is put back below. Errors arrive
  // asynchronously; the XSync after each request makes them arrive while this handler is still
  // installed.
  auto old_handler = XSetErrorHandler(ignore_error);
  for (Window w : windows) {
    XSetInputFocus(d, w, RevertToNone, CurrentTime);
    XSync(d, False);
  }
  Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(d, own);
  XSync(d, False);
  // The server refuses focus to a window that is not viewable, hence the map and sync first.
  XSetInputFocus(d, own, RevertToNone, CurrentTime);
  XSync(d, False);
  XSetErrorHandler(old_handler);
  XCloseDisplay(d);  // closes its window too; the focus then reverts to none
  return !windows.empty();
}

std::optional<quarlo::testing::Png> capture_window(const std::string& display, uint32_t width, uint32_t height) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  std::optional<quarlo::testing::Png> out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !out; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (static_cast<uint32_t>(a.width) != width || static_cast<uint32_t>(a.height) != height) continue;
      XImage* image = XGetImage(d, children[i], 0, 0, width, height, AllPlanes, ZPixmap);
      if (!image) continue;
      // A zero mask would also leave __builtin_ctzl below undefined.
      if (!image->red_mask || !image->green_mask || !image->blue_mask) {  // not a true-colour window
        XDestroyImage(image);
        continue;
      }
      quarlo::testing::Png png{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
          uint8_t* q = png.rgba.data() + (size_t{y} * width + x) * 4;
          // Masking and shifting by the mask's trailing zeros brings a channel down to bit 0: with
          // red mask 0xff0000, pixel 0x336699 gives 0x330000 >> 16 = 0x33.
          q[0] = static_cast<uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
          q[1] = static_cast<uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
          q[2] = static_cast<uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
          q[3] = 255;
        }
      }
      XDestroyImage(image);
      out = std::move(png);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return out;
}

}  // namespace quarlo::player::testing
