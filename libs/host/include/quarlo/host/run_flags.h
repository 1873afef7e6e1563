// run_flags.h: the host loop's own run arguments (-headless, -max-frames=, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quarlo::host {

// Flags read once, in order; a later occurrence replaces an earlier one, and a number that does not
// parse falls back to 0 (no cap, no limit). Unknown arguments are left to the other readers.
struct RunFlags {
  bool headless = false;            // -headless: the headless platform; also mutes the run
  bool mute = false;                // -mute
  uint32_t max_fps = 0;             // -max-fps=N; 0: no cap
  uint64_t max_frames = 0;          // -max-frames=N; the loop ends after N iterations; 0: none
  double max_seconds = 0.0;         // -max-seconds=S from the loop's start; not above 0: none
  bool no_pause_unfocused = false;  // -no-pause-unfocused: keep running without focus
  bool fullscreen = false;          // -fullscreen
  bool no_vsync = false;            // -no-vsync
};

RunFlags parse_run_flags(std::span<const std::string> args);

// Whether some reader of the host takes `arg`: the loop's flags above, the screenshot's and the
// recording's. The host itself ignores any other argument; a runner that hands on its command line
// refuses it.
bool is_host_run_argument(std::string_view arg);

}  // namespace quarlo::host
