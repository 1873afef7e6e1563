// map_fixtures.h: small map definitions built in code for the sector tests, and a seeded generator of
// room maps that pass the check.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "quarlo/sector/check.h"
#include "quarlo/sector/def.h"

namespace quarlo::sector::fixtures {

// The counter-clockwise rectangle x0..x1, y0..y1, starting at its south-west corner.
inline std::vector<PlanVec> rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline std::vector<PlanVec> reversed(std::vector<PlanVec> ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

inline SectorDef sector(std::vector<PlanVec> points, std::vector<std::vector<PlanVec>> holes = {}, double floor = 0,
                        double ceiling = 3) {
  SectorDef s;
  s.points = std::move(points);
  s.holes = std::move(holes);
  s.floor = floor;
  s.ceiling = ceiling;
  return s;
}

inline MapDef map_of(std::vector<SectorDef> sectors, std::vector<ThingDef> things = {}) {
  MapDef def;
  def.sectors = std::move(sectors);
  def.things = std::move(things);
  return def;
}

inline ThingDef thing(std::string type, double x, double y) {
  ThingDef t;
  t.type = std::move(type);
  t.x = x;
  t.y = y;
  return t;
}

// Room A (0..4 x 0..4) and room B (4..8 x 0..4), floor 0, ceiling 3, joined by one portal at x = 4.
inline MapDef two_rooms() { return map_of({sector(rect(0, 0, 4, 4)), sector(rect(4, 0, 8, 4))}); }

// Room A (0..4), a closed door sector (4..5, floor and ceiling 0), room B (5..9); all 4 m deep.
inline MapDef door_between_rooms() {
  return map_of({sector(rect(0, 0, 4, 4)), sector(rect(4, 0, 5, 4), {}, 0, 0), sector(rect(5, 0, 9, 4))});
}

// Three 4 m rooms in a row along x.
inline MapDef corridor_of_three() {
  return map_of({sector(rect(0, 0, 4, 4)), sector(rect(4, 0, 8, 4)), sector(rect(8, 0, 12, 4))});
}

// The text form of every problem the check finds, in order.
inline std::vector<std::string> problem_texts(const MapDef& def) {
  std::vector<std::string> out;
  for (const Problem& p : check_map(def)) out.push_back(p.text());
  return out;
}

// Columns of rectangular rooms: each column of random width is cut at random heights, so the rooms of
// neighbouring columns meet at T-junctions. Rooms get random windings and starting corners, some a
// square pillar; a player stands in the first room.
inline MapDef room_columns(uint32_t seed, int columns, int max_rooms_per_column) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  const double height = 4.0 * max_rooms_per_column;
  MapDef def;
  double x = 0;
  for (int c = 0; c < columns; ++c) {
    double w = chance(0.5) ? std::round(uniform(2, 6)) : uniform(2, 6);
    std::vector<double> cuts{0, height};
    int rooms = std::uniform_int_distribution<int>(1, max_rooms_per_column)(rng);
    for (int r = 1; r < rooms; ++r) cuts.push_back(chance(0.5) ? std::round(uniform(1, height - 1)) : uniform(1, height - 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end(), [](double a, double b) { return b - a < 0.5; }), cuts.end());
    if (cuts.back() != height) cuts.back() = height;
    for (size_t r = 0; r + 1 < cuts.size(); ++r) {
      double y0 = cuts[r], y1 = cuts[r + 1];
      std::vector<PlanVec> ring = rect(x, y0, x + w, y1);
      std::rotate(ring.begin(), ring.begin() + std::uniform_int_distribution<int>(0, 3)(rng), ring.end());
      if (chance(0.5)) ring = reversed(ring);
      std::vector<std::vector<PlanVec>> holes;
      double side = std::min(w, y1 - y0) / 4;
      if (chance(0.3)) {
        double cx = x + w / 2, cy = (y0 + y1) / 2;
        auto hole = rect(cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2);
        holes.push_back(chance(0.5) ? reversed(hole) : hole);
      }
      def.sectors.push_back(sector(std::move(ring), std::move(holes)));
    }
    x += w;
  }
  def.things.push_back(thing("player", 0.1, 0.1));
  return def;
}

}  // namespace quarlo::sector::fixtures
