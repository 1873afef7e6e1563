// clock.h: the client's estimate of the server's clock from its clock stamps: the server tick and time
// for a local time, the lead the client runs ahead, and the rate correction of its fixed-step clock.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace quarlo::net {

// The correction of the client's fixed-step clock: a speed factor, or a tick to jump to at once.
struct ClockRate {
  enum class Kind : uint8_t { Rate, Snap };
  Kind kind = Kind::Rate;
  double factor = 1;  // Rate: 1.05, 1.02, 1, 0.98 or 0.95
  uint64_t tick = 0;  // Snap
  friend bool operator==(const ClockRate&, const ClockRate&) = default;
};

struct ClockSync {
  std::optional<double> tick_offset;  // ticks; absent until the first sample
  double time_offset = 0;             // seconds
  double jitter = 0;                  // seconds, smoothed deviation of the tick-offset samples
  double rtt = 0;                     // seconds, the latest sample's, never negative
  double step = 1.0 / 60;             // seconds per tick, fixed at creation

  explicit ClockSync(double step = 1.0 / 60);  // a step that is not above 0 becomes 1/60

  // One server stamp (its tick and time) taken at local time `now`, with the server's rtt for us.
  void sample(uint64_t tick, double server_time, double now, double rtt);
  bool synced() const { return tick_offset.has_value(); }
  double tick_at(double now) const;
  double server_time(double now) const { return now + time_offset; }
  double lead_ticks() const;
  double target_tick(double now) const { return tick_at(now) + lead_ticks(); }
  ClockRate rate(double current_tick, double now) const;
};

}  // namespace quarlo::net
