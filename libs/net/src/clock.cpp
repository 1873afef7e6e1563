#include "quarlo/net/clock.h"

#include <cmath>

namespace quarlo::net {

ClockSync::ClockSync(double step) : step(step > 0 ? step : 1.0 / 60) {}

void ClockSync::sample(uint64_t tick, double server_time, double now, double rtt_sample) {
  rtt = rtt_sample > 0 ? rtt_sample : 0;  // negative and NaN become 0
  double half = rtt * 0.5;
  double d = static_cast<double>(tick) + half / step - now / step;
  double e = server_time + half - now;
  if (!tick_offset) {
    tick_offset = d;
    time_offset = e;
    return;
  }
  double f = *tick_offset;
  jitter = jitter + 0.1 * (std::fabs(d - f) * step - jitter);
  tick_offset = f + 0.1 * (d - f);
  time_offset = time_offset + 0.1 * (e - time_offset);
}

double ClockSync::tick_at(double now) const { return now / step + tick_offset.value_or(0); }

double ClockSync::lead_ticks() const { return std::ceil((rtt / 2 + 2 * jitter) / step) + 1; }

ClockRate ClockSync::rate(double current_tick, double now) const {
  double target = target_tick(now);
  double gap = target - current_tick;
  if (std::fabs(gap) > 30) {
    double t = std::round(target);  // halves away from zero
    uint64_t tick = 0;
    if (t >= 18446744073709551616.0) {
      tick = UINT64_MAX;
    } else if (t > 0) {  // NaN and values below 0 give 0
      tick = static_cast<uint64_t>(t);
    }
    return {ClockRate::Kind::Snap, 1, tick};
  }
  double a = std::fabs(gap);
  double k = a > 4 ? 0.05 : a > 0.75 ? 0.02 : 0;
  return {ClockRate::Kind::Rate, 1 + k * (gap < 0 ? -1 : 1), 0};
}

}  // namespace quarlo::net
