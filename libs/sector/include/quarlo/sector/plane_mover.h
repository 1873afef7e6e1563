// plane_mover.h: a floor or ceiling of one sector travelling towards a target height (doors, lifts).
#pragma once

#include <cstdint>

namespace quarlo::sector {

enum class Plane : uint8_t { Floor, Ceiling };

struct PlaneMover {
  size_t sector = 0;
  double target = 0;  // meters, finite
  double speed = 0;   // meters per second, >= 0; 0 (or infinite) jumps to the target at once
  Plane plane = Plane::Floor;
};

}  // namespace quarlo::sector
