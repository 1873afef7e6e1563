// room_grid.h: the benchmarks' generated maps: a grid of square rooms joined wall to wall.
#pragma once

#include "quarlo/sector/def.h"

namespace quarlo::sector {

// cols x rows rooms of 4 m, floor 0, ceiling 3, one player in the first room.
inline MapDef room_grid(int cols, int rows) {
  MapDef def;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      SectorDef s;
      double x0 = 4.0 * i, y0 = 4.0 * j;
      s.points = {{x0, y0}, {x0 + 4, y0}, {x0 + 4, y0 + 4}, {x0, y0 + 4}};
      s.floor = 0;
      s.ceiling = 3;
      def.sectors.push_back(std::move(s));
    }
  ThingDef player;
  player.type = "player";
  player.x = 2;
  player.y = 2;
  def.things.push_back(player);
  return def;
}

}  // namespace quarlo::sector
