// blep.h: the process-wide table of a band-limited unit step and its integral, used to smooth edges.
#pragma once

#include <array>

namespace quarlo::script {

// Both arrays are sampled every 1/256 sample over x = -8 .. +8 (index i is x = i / 256 - 8).
struct BlepTable {
  static constexpr int points = 4097;
  std::array<double, points> step{};  // 0 at x = -8, exactly 1 at x = +8
  std::array<double, points> ramp{};  // running integral of step, ramp[0] = 0

  // Linear lookups at |x| < 8.
  double step_at(double x) const;
  double ramp_at(double x) const;
};

BlepTable build_blep_table();

// The one table of the process: built on first use (thread-safe), only read afterwards.
const BlepTable& blep_table();

}  // namespace quarlo::script
