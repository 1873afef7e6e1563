// room_grid.h: the benchmarks' generated maps: a grid of square rooms joined wall to wall, one large
// round hall, and one hall full of pillars.
#pragma once

#include <cmath>
#include <numbers>

#include "quarlo/sector/def.h"

namespace quarlo::sector {

inline ThingDef player_at(double x, double y) {
  ThingDef player;
  player.type = "player";
  player.x = x;
  player.y = y;
  return player;
}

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
  def.things.push_back(player_at(2, 2));
  return def;
}

// One sector of `points` points: a hall about 80 m across whose wall waves in and out by 2 m twelve
// times around, floor 0, ceiling 4, the player at its centre.
inline MapDef round_hall(int points) {
  MapDef def;
  SectorDef s;
  for (int k = 0; k < points; ++k) {
    const double a = 2 * std::numbers::pi * k / points;
    const double r = 40 + 2 * std::sin(12 * a);
    s.points.push_back({r * std::cos(a), r * std::sin(a)});
  }
  s.floor = 0;
  s.ceiling = 4;
  def.sectors.push_back(std::move(s));
  def.things.push_back(player_at(0, 0));
  return def;
}

// One sector of cols * 4 by rows * 4 m holding cols x rows square pillars of 1 m, one in the middle of
// every 4 m cell; floor 0, ceiling 3, the player in a corner.
inline MapDef pillar_hall(int cols, int rows) {
  MapDef def;
  SectorDef s;
  const double w = 4.0 * cols, h = 4.0 * rows;
  s.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      const double x = 4.0 * i + 1.5, y = 4.0 * j + 1.5;
      s.holes.push_back({{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}});
    }
  s.floor = 0;
  s.ceiling = 3;
  def.sectors.push_back(std::move(s));
  def.things.push_back(player_at(0.5, 0.5));
  return def;
}

}  // namespace quarlo::sector
