// xvfb_display.h: a private X server for windowed tests, on a display it picks itself, stopped by its
// process id when the test ends (and by the kernel if the test process dies first).
#pragma once

#include <sys/types.h>

#include <string>

namespace quarlo::platform::testing {

class XvfbDisplay {
 public:
  // Starts Xvfb and waits (at most 300 s) until it accepts clients; then points DISPLAY at it, sets
  // SDL_AUDIODRIVER=dummy and clears the other window-system variables.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;  // ":N"
  std::string error_;
};

}  // namespace quarlo::platform::testing
