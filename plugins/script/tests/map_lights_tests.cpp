// map_lights_tests.cpp: light sets of map draw groups: reach through portals, unplaced lights by
// distance, the strict radius test, the cut at 16 and one set per group.
#include <gtest/gtest.h>

#include <memory>

#include "ns/map/lights.h"
#include "ns/map/mesh_sync.h"
#include "quarlo/sector/map.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

std::vector<sector::PlanVec> square(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Two rooms side by side with a solid wall between them (no shared edge): A is 0..4, B is 4.5..8.5.
struct TwoRooms {
  StateHandle state = new_script_state("main.lua");
  std::shared_ptr<sector::SectorMap> map;
  std::span<const GroupBox> boxes;

  TwoRooms() {
    sector::MapDef def;
    def.sectors.push_back({.points = square(0, 0, 4, 4), .floor = 0, .ceiling = 3});
    def.sectors.push_back({.points = square(4.5, 0, 8.5, 4), .floor = 0, .ceiling = 3});
    def.things.push_back({.type = "player", .x = 1, .y = 1});
    auto built = sector::SectorMap::build(std::move(def));
    map = std::make_shared<sector::SectorMap>(std::move(*built));
    mesh_sync::upload(*state, map->mesh(), map);
    boxes = mesh_sync::record(state->map, 1)->group_boxes;
  }

  // The light indices of each group whose sector is s, group by group.
  std::vector<std::vector<uint16_t>> sets_of(const std::vector<render::FrameLight>& lights, uint64_t s) const {
    std::vector<render::LightSet> out;
    map_lights::assign_lights(lights, *map, boxes, out);
    EXPECT_EQ(out.size(), boxes.size());
    std::vector<std::vector<uint16_t>> sets;
    for (size_t g = 0; g < boxes.size(); ++g)
      if (boxes[g].sector == s) sets.emplace_back(out[g].in_use().begin(), out[g].in_use().end());
    return sets;
  }
};

render::FrameLight lamp(float x, float y, float radius, float intensity = 1) {
  render::FrameLight l;
  l.x = x;
  l.y = y;
  l.z = 1.5f;
  l.radius = radius;
  l.intensity = intensity;
  return l;
}

TEST(MapLights, AWallStopsALampThatAnUnplacedLightPassesByDistance) {
  TwoRooms rooms;
  ASSERT_FALSE(rooms.boxes.empty());
  // Index 0: in room A, radius 3 reaching past the wall at x 4.5 (B's boxes are 1 m away); index 1: in
  // the gap between the rooms (in no sector), radius 1 reaches both walls; index 2: radius 0; index 3:
  // intensity 0.
  std::vector<render::FrameLight> lights{lamp(3.5f, 2, 3), lamp(4.25f, 2, 1), lamp(1, 1, 0), lamp(1, 1, 5, 0)};
  for (const auto& set : rooms.sets_of(lights, 1)) EXPECT_TRUE(set.empty() || set == std::vector<uint16_t>{1});
  bool a_lit_by_lamp = false;
  for (const auto& set : rooms.sets_of(lights, 0)) a_lit_by_lamp |= !set.empty() && set[0] == 0;
  EXPECT_TRUE(a_lit_by_lamp);
  // The lamp never reaches room B, whatever its radius.
  for (const auto& set : rooms.sets_of({lamp(3.5f, 2, 50)}, 1)) EXPECT_TRUE(set.empty());
  // No lights: one empty set per group.
  for (uint64_t s : {0, 1})
    for (const auto& set : rooms.sets_of({}, s)) EXPECT_TRUE(set.empty());
}

TEST(MapLights, TouchingIsNotReachingAndSeventeenEqualLightsKeepTheLowestSixteen) {
  TwoRooms rooms;
  // An unplaced light 1 m east of room B's east wall (x 8.5): B's boxes that end at x 8.5 are exactly
  // 1 m away, so radius 1 does not reach them and radius 1.001 does.
  auto count_lit = [&](float radius) {
    int lit = 0;
    for (const auto& set : rooms.sets_of({lamp(9.5f, 2, radius)}, 1)) lit += !set.empty();
    return lit;
  };
  EXPECT_EQ(count_lit(1.0f), 0);
  EXPECT_GT(count_lit(1.001f), 0);

  std::vector<render::FrameLight> same(17, lamp(2, 2, 10));
  for (const auto& set : rooms.sets_of(same, 0)) {
    ASSERT_EQ(set.size(), 16u);
    for (uint16_t i = 0; i < 16; ++i) EXPECT_EQ(set[i], i);
  }
}

TEST(MapLights, EveryDrawOfALiveMapGetsItsOwnEqualSets) {
  TwoRooms rooms;
  std::vector<render::WorldDraw> draws(3);
  draws[0].mesh = draws[1].mesh = {7, 1};
  draws[2].mesh = {9, 9};  // names no map: left as it was
  draws[2].range_lights.resize(1);
  std::vector<render::FrameLight> lights{lamp(2, 2, 4)};
  map_lights::assign(rooms.state->map, lights, draws);
  EXPECT_TRUE(draws[0].range_lights.empty());  // still pending: nothing to draw, nothing assigned
  rooms.state->map.meshes[0].status = MapMeshStatus::Live;
  rooms.state->map.meshes[0].handle = {7, 1};
  map_lights::assign(rooms.state->map, lights, draws);
  ASSERT_EQ(draws[0].range_lights.size(), rooms.boxes.size());
  for (size_t g = 0; g < rooms.boxes.size(); ++g) {
    EXPECT_EQ(draws[0].range_lights[g].count, draws[1].range_lights[g].count);
    EXPECT_EQ(draws[0].range_lights[g].indices, draws[1].range_lights[g].indices);
  }
  EXPECT_EQ(draws[2].range_lights.size(), 1u);
}

}  // namespace
}  // namespace quarlo::script
