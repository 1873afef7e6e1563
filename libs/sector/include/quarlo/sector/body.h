// body.h: a body moving on a sector map (a circle with feet height, height and step); owned by the game,
// copied in and out, never kept by the map.
#pragma once

#include <optional>

namespace quarlo::sector {

struct Body {
  double x = 0;  // plan position of the circle's centre, meters
  double y = 0;
  double z = 0;       // feet height, meters
  double vz = 0;      // vertical speed, m/s, up positive
  double radius = 0.5;  // meters; negative or NaN counts as 0 in the sweep
  double height = 1.75;  // meters; fits no opening lower than this
  double step = 0.75;    // meters; the highest ledge it walks up
  std::optional<size_t> sector;  // the sector holding the centre; none when lost or not placed yet
  bool on_ground = false;

  static Body defaults() { return {}; }
};

}  // namespace quarlo::sector
