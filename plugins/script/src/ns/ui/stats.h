// stats.h: the UI's per-interval statistics and the "[ui] ..." line, and the frame-request reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarlo::script::ui_stats {

using Clock = std::chrono::steady_clock;

// The host loop's counters: iterations, frames run, idle waits (only grow).
struct HostCounters {
  uint64_t iterations = 0;
  uint64_t frames_run = 0;
  uint64_t idle_waits = 0;
};

struct UiStats {
  std::optional<Clock::time_point> interval_start;
  std::optional<HostCounters> host_baseline;
  Clock::duration teal_time{};
  Clock::duration layout_time{};
  Clock::duration paint_time{};
  uint64_t elements = 0;
  uint64_t commands = 0;
  uint64_t quads = 0;
  uint64_t shadows = 0;
  uint64_t glyphs = 0;
  uint32_t frames = 0;

  void add_frame(Clock::duration teal, Clock::duration layout, uint64_t element_count, uint64_t command_count);
  void add_paint(Clock::duration paint, uint64_t quad_count, uint64_t shadow_count, uint64_t glyph_count);
  // The line of the interval when one is due (an interval lasts at least a second); the first call only
  // starts the interval, and an interval without UI frames ends silently.
  std::optional<std::string> report(Clock::time_point now, std::optional<HostCounters> host);
};

std::string format_line(const UiStats& stats, Clock::duration elapsed, std::optional<HostCounters> host);

// Whether QUARLO_UI_STATS is set, non-empty and not "0"; read once per run.
bool ui_stats_enabled();
// The same rule for a given value (none: unset).
bool stats_value_enables(const char* value);

// A request_frame_in delay: the number when finite and >= 0, else the argument error's detail.
std::optional<std::string> frame_delay_problem(double seconds);
// The soonest of a pending request and a new one.
double soonest_request(std::optional<double> pending, double seconds);

}  // namespace quarlo::script::ui_stats
