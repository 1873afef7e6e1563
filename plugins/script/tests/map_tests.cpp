// map_tests.cpp: quarlo.map and the Map userdata in a driven game: the definition reader's texts, the
// build and its failure text, bodies, the queries on a room-door-room map, movers and the mesh messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "driven_game.h"
#include "ns/map/lights.h"
#include "ns/map/mesh_sync.h"
#include "quarlo/render/mesh_payload.h"
#include "quarlo/sector/map.h"
#include "script_state.h"
#include "teal.h"

namespace quarlo::script::testing {
namespace {

using ::testing::HasSubstr;

// Room A (0..4 x 0..4), a shut door (4..5 x 1..3) and room B (5..9 x 0..4); the player stands in A.
// The door's walls and those around it are cut for its heights from the build; a lift's from its first
// move.
constexpr const char* kMaps = R"(
quarlo = require("quarlo")
function square(x0, y0, x1, y1) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}} end
function room_door_room()
  return {
    sectors = {
      {points = square(0, 0, 4, 4), floor = 0, ceiling = 3},
      {points = square(4, 1, 5, 3), floor = 0, ceiling = 0},
      {points = square(5, 0, 9, 4), floor = 0, ceiling = 3},
    },
    things = {{type = "player", x = 1, y = 2}},
  }
end
-- The same with a lift (floor 0, ceiling 3) in place of the door.
function room_lift_room()
  local def = room_door_room()
  def.sectors[2].ceiling = 3
  return def
end
function one_room(extra)
  local def = {sectors = {{points = square(0, 0, 4, 4), floor = 0, ceiling = 3}},
               things = {{type = "player", x = 1, y = 2}}}
  for k, v in pairs(extra or {}) do def[k] = v end
  return def
end
return {}
)";

std::string detail_of(const std::string& error) {
  size_t at = error.find("(def) ");
  return at == std::string::npos ? error : error.substr(at + 6);
}

TEST(MapDefReader, EachBadFieldNamesItsPathAndWhatWasExpected) {
  DrivenGame game(kMaps);
  struct Case {
    const char* def;  // a Lua expression
    const char* want;
  } cases[] = {
      {"{}", "field sectors expected at least one sector"},
      {"{sectors = {}}", "field sectors expected at least one sector"},
      {"{sectors = 5}", "field sectors expected {SectorDef}, got number"},
      {"{sectors = {5}}", "sectors[1] expected SectorDef, got number"},
      {"{sectors = {{floor = 0, ceiling = 1}}}", "sectors[1].points expected {{x, y}}, got nil"},
      {"{sectors = {{points = {{x = 1, y = 2}}, floor = 0, ceiling = 1}}}",
       "sectors[1].points[1] expected {x, y}, got nil at [1]"},
      {"{sectors = {{points = {{0, 0}, {1, 0}, {1}}, floor = 0, ceiling = 1}}}",
       "sectors[1].points[3] expected {x, y}, got nil at [2]"},
      {"{sectors = {{points = {{1/0, 0}}, floor = 0, ceiling = 1}}}",
       "sectors[1].points[1] expected {x, y}, got number at [1]"},
      {"{sectors = {{points = {5}, floor = 0, ceiling = 1}}}", "sectors[1].points[1] expected {x, y}, got a non-table"},
      {"{sectors = {{points = square(0,0,1,1), holes = {5}, floor = 0, ceiling = 1}}}",
       "sectors[1].holes[1] expected {{x, y}}, got number"},
      {"{sectors = {{points = square(0,0,1,1), ceiling = 1}}}", "sectors[1].floor expected number, got nil"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0/0, ceiling = 1}}}",
       "sectors[1].floor expected a finite number, got NaN"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, light = 1.5}}}",
       "sectors[1].light: expected 0..1, got 1.5"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, tag = 2.5}}}",
       "sectors[1].tag expected integer, got 2.5"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, sky = 1}}}",
       "sectors[1].sky expected boolean, got number"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, wall = {scale = 0}}}}",
       "sectors[1].wall.scale expected a number > 0, got 0"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, wall = {scale = -1}}}}",
       "sectors[1].wall.scale expected a number > 0, got -1"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, floor_surface = {offset = {1}}}}}",
       "sectors[1].floor_surface.offset expected {u, v}, got nil at [2]"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, floor_surface = {offset = 3}}}}",
       "sectors[1].floor_surface.offset expected {u, v}, got number"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, floor_surface = 3}}}",
       "sectors[1].floor_surface expected Surface, got number"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, wall = {material = 3}}}}",
       "sectors[1].wall.material expected Material or Texture, got number"},
      {"{sectors = {{points = square(0,0,1,1), floor = 0, ceiling = 1, wall = {material = quarlo.assets.sound_from_samples(8000, 1, '\\0\\0')}}}}",
       "sectors[1].wall.material expected Material or Texture, got Sound"},
      {"one_room({walls = {{sector = 1, edge = 1, peg = 'Top'}}})",
       "walls[1].peg expected \"top\", \"bottom\" or \"world\", got \"Top\""},
      {"one_room({walls = {{sector = 1, edge = 1, peg = 1}}})",
       "walls[1].peg expected \"top\", \"bottom\" or \"world\", got number"},
      {"one_room({walls = {{sector = 0, edge = 1}}})", "walls[1].sector expected an index >= 1, got 0"},
      {"one_room({walls = {{sector = 1}}})", "walls[1].edge expected integer, got nil"},
      {"one_room({walls = {7}})", "walls[1] expected WallDef, got number"},
      {"one_room({things = {{x = 1, y = 1}}})", "things[1].type expected string, got nil"},
      {"one_room({sky = 4})", "field sky expected Texture, got number"},
      {"one_room({sky = quarlo.assets.sound_from_samples(8000, 1, '\\0\\0')})", "field sky expected Texture, got Sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    for (const char* fn : {"build", "check"}) {
      std::string r = game.eval(std::string("return quarlo.map.") + fn + "(" + c.def + ")");
      EXPECT_THAT(r, HasSubstr(std::string("quarlo.map.") + fn + ": argument 1 (def)"));
      EXPECT_EQ(detail_of(r), c.want);
    }
  }
  EXPECT_EQ(game.eval("return quarlo.map.build(nil)").substr(game.eval("return quarlo.map.build(nil)").find("argument")),
            "argument 1 (def) expected table, got nil");
}

TEST(MapDefReader, IndexMetamethodsAreHonouredAndARaisingOneReadsAsNil) {
  DrivenGame game(kMaps);
  EXPECT_EQ(game.eval(R"(
    local s = setmetatable({points = square(0,0,4,4), ceiling = 3}, {__index = function(_, k)
      if k == "floor" then return 0 end
      error("no such field")
    end})
    return #quarlo.map.check({sectors = {s}, things = {{type = "player", x = 1, y = 1}}}))"),
            "ok: 0");
}

TEST(MapBuild, FailureHeadingCountsErrorsAndWarningsThenListsEachProblem) {
  DrivenGame game(kMaps);
  // Two overlapping rooms (an error) and no player (a warning).
  std::string r = game.eval(R"(return quarlo.map.build({sectors = {
      {points = square(0, 0, 4, 4), floor = 0, ceiling = 3},
      {points = square(2, 2, 6, 6), floor = 0, ceiling = 3}}}))");
  std::string detail = detail_of(r);
  EXPECT_TRUE(detail.starts_with("failed the map check (")) << detail;
  std::string check = game.eval(R"(local t = quarlo.map.check({sectors = {
      {points = square(0, 0, 4, 4), floor = 0, ceiling = 3},
      {points = square(2, 2, 6, 6), floor = 0, ceiling = 3}}})
    local e, w, lines = 0, 0, {}
    for _, p in ipairs(t) do
      if p.severity == "error" then e = e + 1 else w = w + 1 end
      lines[#lines + 1] = string.format("  %s at (%s, %s): %s", p.severity, p.x, p.y, p.message)
    end
    return e, w, table.concat(lines, "\n"))");
  // The build's text is the check's list: the counts, then each problem in the check's order.
  size_t first_comma = check.find(", "), second = check.find(", ", first_comma + 2);
  int errors = std::stoi(check.substr(4, first_comma - 4));
  int warnings = std::stoi(check.substr(first_comma + 2, second - first_comma - 2));
  ASSERT_GE(errors, 1);
  std::string heading = "failed the map check (" + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                        std::to_string(warnings) + (warnings == 1 ? " warning):" : " warnings):");
  std::string lines = check.substr(second + 2);
  // Lua prints whole floats as 4.0 where messages print 4.
  for (size_t at; (at = lines.find(".0,")) != std::string::npos;) lines.erase(at, 2);
  for (size_t at; (at = lines.find(".0)")) != std::string::npos;) lines.erase(at, 2);
  EXPECT_EQ(detail, heading + "\n" + lines);
}

// A definition past the map's size limits is refused like any map error, by build and check alike, and
// at once: a 50,000-point outline would keep the check busy for minutes.
TEST(MapBuild, OutlinesAndMapsPastTheSizeLimitsAreRefusedAsMapErrors) {
  DrivenGame game(kMaps);
  ASSERT_EQ(game.eval(R"(function circle(n, cx) local p = {} for i = 0, n - 1 do
      p[#p + 1] = {cx + 10 * math.cos(i / n * 2 * math.pi), 10 * math.sin(i / n * 2 * math.pi)} end return p end)"),
            "ok:");
  const struct {
    const char* name;
    const char* def;
    const char* problem;
  } cases[] = {
      {"an outline of 50,000 points", "{sectors = {{points = circle(50000, 0), floor = 0, ceiling = 3}}}",
       "error at (10, 0): sectors[1].points: expected at most 4096 points, got 50000"},
      {"17 outlines of 4000 points",
       "(function() local s = {} for i = 1, 17 do s[i] = {points = circle(4000, 30 * i), floor = 0, ceiling = 3} end"
       " return {sectors = s} end)()",
       "error at (0, 0): sectors: expected at most 65536 edges in all, got 68000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail_of(game.eval(std::string("quarlo.map.build(") + c.def + ")")),
              std::string("failed the map check (1 error, 0 warnings):\n  ") + c.problem);
    EXPECT_EQ(game.eval(std::string("local t = quarlo.map.check(") + c.def + ") return #t, t[1].message"),
              std::string("ok: 1, ") + std::string(c.problem).substr(std::string(c.problem).find("): ") + 3));
  }
}

TEST(MapBuild, IdsCountSuccessfulBuildsAndWarningsMatchTheCheck) {
  DrivenGame game(kMaps);
  EXPECT_EQ(game.eval(R"(
    local a = quarlo.map.build(room_door_room())
    local bad = pcall(quarlo.map.build, {sectors = {{points = {{0, 0}, {1, 0}}, floor = 0, ceiling = 1}}})
    local b = quarlo.map.build(one_room())
    return tostring(a), bad, tostring(b), a:sectors(), b:sectors(), a:triangles() > 0)"),
            "ok: Map(1), false, Map(2), 3, 1, true");
  // No player thing: a warning only, so the map builds and keeps exactly the check's warnings.
  EXPECT_EQ(game.eval(R"(
    local def = {sectors = {{points = square(0, 0, 4, 4), floor = 0, ceiling = 3}}}
    local m = quarlo.map.build(def)
    local w, c = m:warnings(), quarlo.map.check(def)
    local w2 = m:warnings()
    return #w, #c, w[1].message == c[1].message, w[1].sector, w[1].edge, w[1].x, w[1].y, w ~= w2)"),
            "ok: 1, 1, true, 0, 0, 0.0, 0.0, true");
}

TEST(MapQueries, SectorArgumentsAndNumbersAreCheckedInPositionOrder) {
  DrivenGame game(kMaps);
  ASSERT_EQ(game.eval("m = quarlo.map.build(room_door_room()) return m:sectors()"), "ok: 3");
  struct Case {
    const char* call;
    const char* want;  // "ok: ..." or the text after the method name
  } cases[] = {
      {"m:floor(1), m:floor(3), m:floor(2.0)", "ok: 0.0, 0.0, 0.0"},
      {"m:floor(0)", "quarlo.Map:floor: argument 1 (sector) expected a sector 1..3, got 0"},
      {"m:floor(4)", "quarlo.Map:floor: argument 1 (sector) expected a sector 1..3, got 4"},
      {"m:floor(2.5)", "quarlo.Map:floor: argument 1 (sector) expected integer, got number"},
      {"m:path(0, 1)", "quarlo.Map:path: argument 1 (from) expected a sector 1..3, got 0"},
      {"m:sector_at(1, 2, 'x')", "quarlo.Map:sector_at: argument 3 (z) expected number, got string"},
      {"m:sector_at(1, 2, 99), m:sector_at(7, 2), m:sector_at(4.5, 2), m:sector_at(20, 20)", "ok: 1, 3, 2, 0"},
      {"m:fall({}, -1)", "quarlo.Map:fall: argument 2 (dt) expected seconds >= 0, got -1"},
      {"m:fall({}, 1/0)", "quarlo.Map:fall: argument 2 (dt) expected seconds >= 0, got inf"},
      {"m:fall({}, 0.1, 0/0)", "quarlo.Map:fall: argument 3 (gravity) expected m/s\u00b2, got NaN"},
      {"m:fall({}, 0, 0), m:fall({}, 0, -5)", "ok: nil"},
      {"m:trace(1, 2, 1, 1, 0, 0, 0)", "quarlo.Map:trace: argument 7 (max) expected meters > 0, got 0"},
      {"m:trace(1, 2, 1, 1, 0, 0, 1/0)", "quarlo.Map:trace: argument 7 (max) expected meters > 0, got inf"},
      {"m:use_line({x = 1, y = 2}, 0, 0)", "quarlo.Map:use_line: argument 3 (reach) expected meters > 0, got 0"},
      {"m:place()", "quarlo.Map:place: argument 1 (b) expected Body, got nil"},
      {"m:move_plane(2, 'Floor', 1, 1)", "quarlo.Map:move_plane: argument 2 (which) expected \"floor\" or \"ceiling\", got \"Floor\""},
      {"m:move_plane(2, 1, 1, 1)", "quarlo.Map:move_plane: argument 2 (which) expected \"floor\" or \"ceiling\", got number"},
      {"m:move_plane(2, 'ceiling', 1/0, 1)", "quarlo.Map:move_plane: argument 3 (target) expected a height, got inf"},
      {"m:move_plane(2, 'ceiling', 2, -1)", "quarlo.Map:move_plane: argument 4 (speed) expected m/s >= 0, got -1"},
      {"m:set_light(1, 1.5)", "quarlo.Map:set_light: argument 2 (level) expected 0..1, got 1.5"},
      {"m:set_light(1, 0/0)", "quarlo.Map:set_light: argument 2 (level) expected 0..1, got NaN"},
      {"m:update(-0.1)", "quarlo.Map:update: argument 1 (dt) expected seconds >= 0, got -0.1"},
      {"m:update(0, 'x')", "quarlo.Map:update: argument 2 (bodies) expected table, got string"},
      {"m:update(0, {{}, 5})", "quarlo.Map:update: argument 2 (bodies) item 2 expected Body"},
      {"m:update(0, {{radius = -1}})",
       "quarlo.Map:update: argument 2 (bodies) item 1 field radius expected a number >= 0, got -1"},
      {"#m:update(0), #m:update(0, {{}, nil, 5})", "ok: 0, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string r = game.eval(std::string("return ") + c.call);
    if (std::string_view(c.want).starts_with("ok:")) {
      EXPECT_EQ(r, c.want);
    } else {
      EXPECT_THAT(r, HasSubstr(c.want));
    }
  }
}

TEST(MapBodies, ReadsRefuseTheFirstBadFieldAndWritesGiveBackAllNine) {
  DrivenGame game(kMaps);
  ASSERT_EQ(game.eval("m = quarlo.map.build(room_door_room()) return 1"), "ok: 1");
  struct Case {
    const char* body;
    const char* want;  // the text after "argument 1 (b) "
  } cases[] = {
      {"{sector = 4}", "field sector expected 0 (none) or a sector 1..3, got 4"},
      {"{sector = -1}", "field sector expected 0 (none) or a sector 1..3, got -1"},
      {"{sector = 5.0}", "field sector expected integer, got 5"},
      {"{sector = 2.5}", "field sector expected integer, got 2.5"},
      {"{sector = '1'}", "field sector expected integer, got string"},
      {"{on_ground = 1}", "field on_ground expected boolean, got number"},
      {"{x = 1/0}", "field x expected a finite number, got inf"},
      {"{x = '3'}", "field x expected number, got string"},
      {"{height = 0}", "field height expected a number > 0, got 0"},
      {"{radius = -0.5}", "field radius expected a number >= 0, got -0.5"},
      {"{radius = 1/0}", "field radius expected a finite number, got inf"},
      {"{x = 1/0, sector = 9}", "field sector expected 0 (none) or a sector 1..3, got 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_THAT(game.eval(std::string("return m:move(") + c.body + ", 0, 0)"),
                HasSubstr(std::string("quarlo.Map:move: argument 1 (b) ") + c.want));
  }
  EXPECT_EQ(game.eval(R"(
    local b = {radius = 0.4, x = 1, y = 2}
    local line = m:move(b, 0.5, 0)
    local keys = {}
    for k in pairs(b) do keys[#keys + 1] = k end
    table.sort(keys)
    return line, table.concat(keys, " "), b.radius, b.sector, math.type(b.y), b.x)"),
            "ok: nil, height on_ground radius sector step vz x y z, 0.4, 1, float, 1.5");
  // sector 3 (the count) and 2.0 are accepted; the body passed to update is never written.
  EXPECT_EQ(game.eval(R"(
    local b = {sector = 3, x = 7, y = 2}
    m:update(0, {b, {sector = 2.0}})
    return b.radius, b.sector)"),
            "ok: nil, 3");
}

TEST(MapQueries, ADoorStopsABodyUntilItOpensAndPathsSightAndTracesFollowIt) {
  DrivenGame game(kMaps);
  ASSERT_EQ(game.eval("m = quarlo.map.build(room_door_room()) return 1"), "ok: 1");
  // Walking east from (3, 2) into the shut door stops at room A's east wall, on the door's portal.
  EXPECT_EQ(game.eval(R"(
    b = {x = 3, y = 2}
    m:place(b, 3, 2)
    local line = m:move(b, 3, 0)
    return b.sector, line.sector, line.back, b.x < 4, b.x > 3)"),
            "ok: 1, 1, 2, true, true");
  EXPECT_EQ(game.eval("return m:sight(1, 2, 1, 7, 2, 1), m:path(1, 3), m:trace(1, 2, 1, 1, 0, 0, 50).kind"),
            "ok: false, nil, wall");
  // Open the door: its ceiling rises to 2.5 at 10 m/s, and stops within a second.
  EXPECT_EQ(game.eval(R"(
    m:move_plane(2, "ceiling", 2.5, 10)
    local before = m:ceiling(2)
    local stopped = m:update(1)
    return before, m:ceiling(2), #stopped, stopped[1])"),
            "ok: 0.0, 2.5, 1, 2");
  EXPECT_EQ(game.eval(R"(
    local p = m:path(1, 3)
    local pts = {}
    for _, q in ipairs(p) do pts[#pts + 1] = q[1] .. "," .. q[2] end
    local line = m:move(b, 3, 0)
    return m:sight(1, 2, 1, 7, 2, 1), table.concat(pts, " "), #m:path(2, 2), b.sector, line)"),
            "ok: true, 4.0,2.0 5.0,2.0, 0, 3, nil");
  // A floor below the trace's start: it hits the floor in room A at z 0.
  EXPECT_EQ(game.eval(R"(
    local t = m:trace(1, 2, 1, 0, 0, -1, 10)
    return t.kind, t.z, t.sector, t.line)"),
            "ok: floor, 0.0, 1, nil");
  EXPECT_EQ(game.eval("m:set_light(1, 0.3) return string.format('%.17g', m:light(1)), #m:things(), m:things()[1].type"),
            "ok: 0.30000001192092896, 1, player");
}

BusEvent mesh_created(uint64_t tag, bool ok, uint32_t index, uint32_t generation) {
  auto bytes = render::encode_mesh_created({ok, tag, index, generation, 0});
  return BusEvent::make(render::kRendererMeshCreated, bytes);
}

TEST(MapMeshSync, OneUploadPerMapThenChangedSectorsOnceTheMeshIsLive) {
  DrivenGame game(kMaps);
  game.watch(render::kRendererCreateMesh);
  game.watch(render::kRendererUpdateMesh);
  ASSERT_EQ(game.eval("a = quarlo.map.build(room_door_room()) b = quarlo.map.build(one_room()) return 1"), "ok: 1");
  game.frame();
  game.dispatch();
  auto creates = game.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 2u);
  std::optional<render::CreateMesh> first = render::decode_create_mesh(creates[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tag, 0x5c213d0000000001ull);
  EXPECT_EQ(render::decode_create_mesh(creates[1])->tag, 0x5c213d0000000002ull);
  EXPECT_TRUE(render::validate_mesh(*first));
  EXPECT_TRUE(first->skin_bytes.empty());
  EXPECT_EQ(first->index_bytes.size() / 12, static_cast<size_t>(std::stoi(game.eval("return a:triangles()").substr(4))));

  // Two changes to the door before the answer collapse; once live, each changed sector goes once, with
  // the heights of that moment.
  ASSERT_EQ(game.eval("a:move_plane(2, 'ceiling', 1, 0) a:update(0) a:move_plane(2, 'ceiling', 2, 0) a:update(0) return 1"),
            "ok: 1");
  game.frame();
  game.dispatch();
  EXPECT_TRUE(game.payloads(render::kRendererUpdateMesh).empty());
  ASSERT_EQ(game.state().map.meshes[0].pending, (std::vector<size_t>{0, 1, 2}));

  BusEvent live = mesh_created(0x5c213d0000000001ull, true, 7, 3);
  game.publish(render::kRendererMeshCreated, live.payload());
  auto other = render::encode_mesh_created({true, 0x5c213e0000000001ull, 9, 9, 0});  // a script mesh's tag
  game.publish(render::kRendererMeshCreated, other);
  game.frame();
  game.dispatch();
  auto updates = game.payloads(render::kRendererUpdateMesh);
  ASSERT_EQ(updates.size(), 3u);  // the door and both rooms across its portals
  for (const auto& u : updates) {
    auto d = render::decode_update_mesh(u);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->slot_index, 7u);
    EXPECT_EQ(d->generation, 3u);
    EXPECT_EQ(d->vertex_bytes.size() % render::mesh_vertex_size, 0u);
  }
  // The door's re-meshed vertices reach the new ceiling height 2.
  auto door = render::decode_update_mesh(updates[1]);
  float top = -1;
  for (size_t at = 0; at + render::mesh_vertex_size <= door->vertex_bytes.size(); at += render::mesh_vertex_size)
    top = std::max(top, render::decode_mesh_vertex(door->vertex_bytes.subspan(at, render::mesh_vertex_size)).position.z);
  EXPECT_FLOAT_EQ(top, 2.0f);

  // A second answer changes nothing; a change after it goes at once; an update without change sends nothing.
  game.publish(render::kRendererMeshCreated, render::encode_mesh_created({true, 0x5c213d0000000001ull, 8, 8, 0}));
  ASSERT_EQ(game.eval("a:set_light(1, 0.5) a:update(0) return 1"), "ok: 1");
  game.frame();
  game.dispatch();
  auto after = game.payloads(render::kRendererUpdateMesh);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(render::decode_update_mesh(after[3])->slot_index, 7u);
}

size_t vertices_of(const std::vector<uint8_t>& create) {
  return render::decode_create_mesh(create)->vertex_bytes.size() / render::mesh_vertex_size;
}

// A lift's first move cuts the walls around it for its heights: the renderer's mesh has other vertex
// ranges, so the whole mesh goes again under the map's tag and the old one is drawn until the answer,
// then destroyed; changes meanwhile wait for the new mesh, and later moves go as vertex ranges. A first
// move before the first answer sends the whole mesh again on that answer, nothing to the stale mesh.
TEST(MapMeshSync, AFirstMoveUploadsTheWholeMeshAgainWhichReplacesTheLiveOne) {
  DrivenGame game(kMaps);
  game.watch(render::kRendererCreateMesh);
  game.watch(render::kRendererUpdateMesh);
  game.watch(render::kRendererDestroyMesh);
  ASSERT_EQ(game.eval("a = quarlo.map.build(room_lift_room()) b = quarlo.map.build(room_lift_room()) return 1"),
            "ok: 1");
  game.frame();
  game.publish(render::kRendererMeshCreated, mesh_created(0x5c213d0000000001ull, true, 7, 3).payload());
  game.frame();
  ASSERT_EQ(game.eval("a:move_plane(2, 'floor', 1, 0) a:update(0) b:move_plane(2, 'floor', 1, 0) b:update(0) return 1"),
            "ok: 1");
  game.frame();
  game.dispatch();
  auto creates = game.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 3u);  // a, b, and a again
  EXPECT_EQ(render::decode_create_mesh(creates[2])->tag, 0x5c213d0000000001ull);
  EXPECT_TRUE(render::validate_mesh(*render::decode_create_mesh(creates[2])));
  EXPECT_GT(vertices_of(creates[2]), vertices_of(creates[0])) << "the walls at the lift's jambs are cut";
  auto map = mesh_sync::map_of(game.state().map, 1);
  EXPECT_EQ(vertices_of(creates[2]), map->mesh().vertices.size());
  EXPECT_EQ(mesh_sync::gpu_mesh(game.state().map, 1), (render::MeshHandle{7, 3})) << "the old mesh draws meanwhile";

  ASSERT_EQ(game.eval("a:move_plane(2, 'floor', 1.5, 0) a:update(0) return 1"), "ok: 1");
  game.frame();
  game.publish(render::kRendererMeshCreated, mesh_created(0x5c213d0000000001ull, true, 8, 1).payload());
  game.publish(render::kRendererMeshCreated, mesh_created(0x5c213d0000000001ull, true, 9, 1).payload());  // repeated
  game.frame();
  game.dispatch();
  auto destroys = game.payloads(render::kRendererDestroyMesh);
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(render::decode_destroy_mesh(destroys[0]), (render::MeshHandle{7, 3}));
  EXPECT_EQ(mesh_sync::gpu_mesh(game.state().map, 1), (render::MeshHandle{8, 1}));
  auto updates = game.payloads(render::kRendererUpdateMesh);
  ASSERT_EQ(updates.size(), 3u) << "the lift and both rooms, held while the new mesh was unanswered";
  auto lift = render::decode_update_mesh(updates[1]);
  ASSERT_TRUE(lift);
  EXPECT_EQ(lift->slot_index, 8u);
  EXPECT_EQ(lift->first_vertex, map->vertex_range(1).first);
  EXPECT_FLOAT_EQ(render::decode_mesh_vertex(lift->vertex_bytes.subspan(0, render::mesh_vertex_size)).position.z, 1.5f);

  ASSERT_EQ(game.eval("a:move_plane(2, 'floor', 0.5, 0) a:update(0) return 1"), "ok: 1");
  game.frame();
  game.dispatch();
  EXPECT_EQ(game.payloads(render::kRendererUpdateMesh).size(), 6u);
  EXPECT_EQ(game.payloads(render::kRendererCreateMesh).size(), 3u) << "the lift keeps its layout from now on";

  // b moved before its first answer: the answer sends its whole mesh again, and no range to the stale one.
  game.publish(render::kRendererMeshCreated, mesh_created(0x5c213d0000000002ull, true, 4, 1).payload());
  game.frame();
  game.dispatch();
  creates = game.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 4u);
  EXPECT_EQ(render::decode_create_mesh(creates[3])->tag, 0x5c213d0000000002ull);
  EXPECT_EQ(vertices_of(creates[3]), vertices_of(creates[2]));
  EXPECT_EQ(game.payloads(render::kRendererUpdateMesh).size(), 6u);
  EXPECT_EQ(mesh_sync::gpu_mesh(game.state().map, 2), (render::MeshHandle{4, 1}));
  // Its replacement refused: the old mesh is destroyed too and the map draws nothing, as after a refusal.
  game.publish(render::kRendererMeshCreated, mesh_created(0x5c213d0000000002ull, false, 0, 0).payload());
  game.frame();
  game.dispatch();
  destroys = game.payloads(render::kRendererDestroyMesh);
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(render::decode_destroy_mesh(destroys[1]), (render::MeshHandle{4, 1}));
  EXPECT_FALSE(mesh_sync::gpu_mesh(game.state().map, 2));
  EXPECT_EQ(game.state().map.meshes[1].status, MapMeshStatus::Rejected);
}

TEST(MapMeshSync, ARefusalIsLoggedOnceAndTheMapSendsNothingAfter) {
  DrivenGame game(kMaps);
  game.watch(render::kRendererUpdateMesh);
  ASSERT_EQ(game.eval("a = quarlo.map.build(one_room()) return 1"), "ok: 1");
  game.frame();
  auto refused = render::encode_mesh_created({false, 0x5c213d0000000001ull, 0, 0, 0});
  game.publish(render::kRendererMeshCreated, refused);
  game.publish(render::kRendererMeshCreated, refused);
  game.frame();
  ASSERT_EQ(game.eval("a:set_light(1, 0.2) return 1"), "ok: 1");
  game.frame();
  game.dispatch();
  EXPECT_TRUE(game.payloads(render::kRendererUpdateMesh).empty());
  EXPECT_EQ(game.state().map.meshes[0].status, MapMeshStatus::Rejected);
  int lines = 0;
  for (const std::string& m : game.log.messages())
    if (m == "[main.lua] quarlo.map: the engine rejected map 1's mesh (it draws nothing)") ++lines;
  EXPECT_EQ(lines, 1);
}

TEST(MapMeshSync, ACollectedMapReleasesItsMesh) {
  DrivenGame game(kMaps);
  game.watch(render::kRendererDestroyMesh);
  game.watch(render::kRendererUpdateMesh);
  ASSERT_EQ(game.eval("a = quarlo.map.build(one_room()) b = quarlo.map.build(one_room()) return 1"), "ok: 1");
  game.frame();
  game.publish(render::kRendererMeshCreated, render::encode_mesh_created({true, 0x5c213d0000000001ull, 4, 1, 0}));
  game.frame();
  // a was live: one destroy. b was still pending: destroyed when its answer comes, nothing else sent.
  ASSERT_EQ(game.eval("a = nil b = nil collectgarbage() collectgarbage() return 1"), "ok: 1");
  game.frame();
  game.dispatch();
  auto destroys = game.payloads(render::kRendererDestroyMesh);
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(render::decode_destroy_mesh(destroys[0]), (render::MeshHandle{4, 1}));
  game.publish(render::kRendererMeshCreated, render::encode_mesh_created({true, 0x5c213d0000000002ull, 5, 1, 0}));
  game.frame();
  game.dispatch();
  destroys = game.payloads(render::kRendererDestroyMesh);
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(render::decode_destroy_mesh(destroys[1]), (render::MeshHandle{5, 1}));
  EXPECT_TRUE(game.payloads(render::kRendererUpdateMesh).empty());
  EXPECT_FALSE(mesh_sync::gpu_mesh(game.state().map, 1));
}

const char* kTealMapGame = R"(local quarlo = require("quarlo")

local function square(x0: number, y0: number, x1: number, y1: number): {{number}}
   return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}
end

local wall: quarlo.Surface = { material = quarlo.assets.white, scale = 1, offset = {0, 0.5} }
local def: quarlo.MapDef = {
   sectors = {
      { points = square(0, 0, 4, 4), holes = { square(1, 1, 2, 2) }, floor = 0, ceiling = 3, light = 0.8,
        floor_surface = wall, ceiling_surface = wall, wall = wall, sky = false, tag = 1 },
      { points = square(4, 1, 5, 3), floor = 0, ceiling = 0 },
   },
   walls = { { sector = 1, edge = 2, peg = "top", upper = wall, middle = wall, lower = wall,
               blocking = false, opaque = false, tag = 2 } },
   things = { { type = "player", x = 0.5, y = 0.5, angle = 0, tag = 0 } },
   sky = quarlo.assets.white,
}

local Game: quarlo.Game = {}
local m: quarlo.Map

function Game.load()
   for _, p in ipairs(quarlo.map.check(def)) do
      quarlo.log.info(p.severity .. p.message .. p.sector .. p.edge .. p.x .. p.y)
   end
   m = quarlo.map.build(def)
   local n: integer = m:triangles() + m:sectors() + #m:warnings() + #m:things()
   quarlo.log.info(tostring(m) .. n)
end

function Game.update(dt: number)
   local b: quarlo.Body = { x = 0.5, y = 0.5, radius = 0.3, height = 1.6, step = 0.5, sector = 0, on_ground = false, z = 0, vz = 0 }
   m:place(b, 0.5, 0.5)
   local hit: quarlo.MapLine = m:move(b, 1, 0)
   m:fall(b, dt)
   m:fall(b, dt, 9.8)
   local s: integer = m:sector_at(b.x, b.y) + m:sector_at(1, 1, 0)
   local h: number = m:floor(1) + m:ceiling(1) + m:light(1)
   local seen: boolean = m:sight(0.5, 0.5, 1, 3, 3, 1)
   local t: quarlo.Trace = m:trace(0.5, 0.5, 1, 1, 0, 0, 10)
   local use: quarlo.MapLine = m:use_line(b, 0) or m:use_line(b, 0, 1.5)
   local route: {{number}} = m:path(1, 2)
   m:move_plane(2, "ceiling", 2.5, 1)
   m:set_light(1, 0.5)
   local stopped: {integer} = m:update(dt, { b })
   local _s: {integer} = m:update(dt)
   if hit and use and route and t.line then s = s + hit.back + use.edge + #route + t.line.tag end
   quarlo.log.info(t.kind .. t.x .. t.sector .. s .. h .. tostring(seen) .. #stopped)
end

return Game
)";

TEST(MapTeal, AGameUsingEveryCallChecks) {
  GameDir dir;
  dir.write("main.tl", kTealMapGame);
  ScriptConfig config(dir.root());
  auto r = compile_source(config);
  std::vector<std::string> errors;
  if (!r)
    for (const LoadError& e : r.error()) errors.push_back(to_string(e));
  EXPECT_EQ(errors, std::vector<std::string>{});
}

}  // namespace
}  // namespace quarlo::script::testing
