// A due stop ends every long step of a map build with StopRequested, wherever it is met: the check, the
// triangulation and the ambient-occlusion bake each poll on their own. The round room has enough points
// for the check's and the triangulation's polls; the row of square rooms has too few points for them and
// enough vertices for the bake's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "map_fixtures.h"
#include "quarlo/sector/ao.h"
#include "quarlo/sector/map.h"
#include "quarlo/sector/triangulate.h"
#include "quarlo/testing/stop_check.h"

namespace quarlo::sector {
namespace {

using namespace fixtures;

std::vector<PlanVec> round_room(int n) {
  std::vector<PlanVec> points;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    points.push_back({8 * std::cos(a), 8 * std::sin(a)});
  }
  return points;
}

TEST(MapStop, EachLongStepOfABuildEndsOnADueStop) {
  const MapDef def = map_of({sector(round_room(256))}, {thing("player", 0, 0)});
  std::vector<SectorDef> rooms;
  for (int i = 0; i < 8; ++i) rooms.push_back(sector(rect(4 * i, 0, 4 * i + 4, 4)));
  const SectorMap row = SectorMap::create(map_of(rooms));
  const std::vector<PlanVec> outline = round_room(256);
  const struct {
    const char* name;
    std::function<void()> step;
  } cases[] = {
      {"the whole build", [&] { (void)SectorMap::build(def); }},
      {"the check", [&] { (void)check_map(def); }},
      {"the triangulation", [&] { (void)triangulate_polygon(outline); }},
      {"the bake", [&] { (void)bake_ao(row); }},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::stop_check(c.step), std::nullopt) << c.name;
}

}  // namespace
}  // namespace quarlo::sector
