// test_draw3d.cpp: the last frame's 3D view as the Drawn3D table, what a screen point picks there, and
// the query primitives drawn, draw3d and pick.
//
// Colours leave in the sRGB form the game authored (the frame holds linear light); single-precision
// fields are widened, counts and indices are integers, sectors and edges 1-based. The view (camera and
// maps) is built once per call and shared by every billboard check and the flood.
#include <lua.hpp>

#include <vector>

#include "ns/draw3d/draw3d.h"
#include "ns/map/map_object.h"
#include "ns/map/mesh_sync.h"
#include "ns/test/observation.h"
#include "table_fields.h"
#include "ns/test/test_view3d.h"
#include "quarlo/render/billboard3d.h"
#include "quarlo/render/view3d.h"
#include "quarlo/render/world3d.h"
#include "quarlo/sector/map.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

// Converts the three colour channels from linear light to sRGB and passes alpha through unchanged.
// The new table stays on top for the caller to store.
void push_srgb(lua_State* L, float r, float g, float b, float a) {
  push_color_table(L, linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a);
}

// Sets the fields on the table at the stack top. Widening is exact and does not round back to the
// decimal the game wrote: 0.1 comes out as about 0.100000001.
void set_floats(lua_State* L, std::initializer_list<std::pair<const char*, float>> fields) {
  for (auto [name, v] : fields) set_number_field(L, name, double{v});
}

void push_camera(lua_State* L, const render::Camera3D& c) {
  lua_createtable(L, 0, 6);
  // The field of view goes through fov_or_default, so a test sees the angle in effect and not an
  // unset value.
  set_floats(L, {{"x", c.x}, {"y", c.y}, {"z", c.z}, {"yaw", c.yaw}, {"pitch", c.pitch},
                 {"fov", render::fov_or_default(c)}});
}

void push_lights(lua_State* L, const std::vector<render::FrameLight>& lights) {
  lua_createtable(L, static_cast<int>(lights.size()), 0);
  lua_Integer i = 1;
  for (const render::FrameLight& l : lights) {
    lua_createtable(L, 0, 6);
    set_floats(L, {{"x", l.x}, {"y", l.y}, {"z", l.z}, {"radius", l.radius}, {"intensity", l.intensity}});
    // The light's colour is stored with three channels, so alpha is given as 1.
    push_srgb(L, l.color.x, l.color.y, l.color.z, 1);
    lua_setfield(L, -2, "color");
    lua_rawseti(L, -2, i++);
  }
}

void push_sprite(lua_State* L, const render::Billboard& b, const std::optional<TestView>& view) {
  lua_createtable(L, 0, 14);
  SpriteView seen = view ? sprite_view_check(*view, b) : SpriteView{};
  set_bool_field(L, "visible", seen.visible);
  // The screen position is optional: without one, both fields are left out, and a test reads nil
  // and not a misleading 0.
  if (seen.screen) {
    set_number_field(L, "screen_x", double{seen.screen->x});
    set_number_field(L, "screen_y", double{seen.screen->y});
  }
  set_floats(L, {{"x", b.x}, {"y", b.y}, {"z", b.z}, {"w", b.w}, {"h", b.h}});
  // With a view, the cell is the one picked for the camera's position, so a sprite with rotations
  // reports the side facing the viewer. Without a view, the billboard's own cell is reported.
  uint32_t cell = view ? render::billboard_cell(b, {view->camera.x, view->camera.y}) : b.cell;
  set_integer_field(L, "cell", cell);
  set_integer_field(L, "rotations", b.rotations);
  set_floats(L, {{"angle", b.angle}, {"light", b.light}, {"emissive", b.emissive}});
  push_srgb(L, b.tint[0], b.tint[1], b.tint[2], b.tint[3]);
  lua_setfield(L, -2, "tint");
}

void push_decal(lua_State* L, const render::Decal& d) {
  lua_createtable(L, 0, 12);
  set_floats(L, {{"x", d.x}, {"y", d.y}, {"z", d.z}, {"nx", d.nx}, {"ny", d.ny}, {"nz", d.nz}, {"w", d.w},
                 {"h", d.h}, {"angle", d.angle}});
  set_integer_field(L, "cell", d.cell);
  set_number_field(L, "light", double{d.light});
  push_srgb(L, d.tint[0], d.tint[1], d.tint[2], d.tint[3]);
  lua_setfield(L, -2, "tint");
}

void push_environment(lua_State* L, const render::Environment& e) {
  lua_createtable(L, 0, 4);
  // Only the presence of a sky is reported, none of its settings.
  set_bool_field(L, "sky", e.sky.has_value());
  // The fog table is built on top of the environment table and then stored into it, so the fields
  // after it land on the environment again.
  lua_createtable(L, 0, 2);
  push_srgb(L, e.fog.color.x, e.fog.color.y, e.fog.color.z, 1);
  lua_setfield(L, -2, "color");
  set_number_field(L, "density", double{e.fog.density});
  lua_setfield(L, -2, "fog");
  set_string_field(L, "fog_mode", e.fog_mode == render::FogMode::Duru ? "duru" : "exp");
  set_number_field(L, "exposure", double{e.exposure});
}

// A sequence of one table per item, each filled by `fill` on the table at the stack top.
template <class T, class Fill>
void push_list(lua_State* L, const std::vector<T>& items, Fill&& fill) {
  lua_createtable(L, static_cast<int>(items.size()), 0);
  lua_Integer i = 1;
  for (const T& item : items) {
    // The fill must leave exactly one new value on the stack, which rawseti then pops into the
    // next slot. One more or less would make index -2 miss the list.
    fill(item);
    lua_rawseti(L, -2, i++);
  }
}

void push_prop(lua_State* L, const DrawnProp& p) {
  lua_createtable(L, 0, 10);
  set_floats(L, {{"x", p.x}, {"y", p.y}, {"z", p.z}, {"yaw", p.yaw}, {"pitch", p.pitch}, {"roll", p.roll},
                 {"scale", p.scale}, {"light", p.light}});
  set_integer_field(L, "triangles", p.triangles);
  set_bool_field(L, "view", p.view);
}

void push_model(lua_State* L, const DrawnModel& m) {
  lua_createtable(L, 0, 13);
  set_floats(L, {{"x", m.x}, {"y", m.y}, {"z", m.z}, {"yaw", m.yaw}, {"pitch", m.pitch}, {"roll", m.roll},
                 {"scale", m.scale}, {"light", m.light}, {"time", m.time}});
  set_integer_field(L, "triangles", m.triangles);
  // A model without a state gives an empty string, so the field is present on each model.
  set_string_field(L, "state", m.state.value_or(std::string()));
  set_bool_field(L, "view", m.view);
  set_bool_field(L, "posed", m.posed);
}

void push_wall(lua_State* L, const WallPart& w) {
  lua_createtable(L, 0, 4);
  // Indices shift from 0-based to 1-based: sector 0, edge 2 becomes 1 and 3. That leaves 0 free to
  // mean that no sector lies behind the wall.
  set_integer_field(L, "sector", static_cast<int64_t>(w.sector + 1));
  set_integer_field(L, "edge", static_cast<int64_t>(w.edge + 1));
  set_integer_field(L, "back", w.back ? static_cast<int64_t>(*w.back + 1) : 0);
  set_string_field(L, "part", w.part);
}

ArgResult<int> drawn(lua_State* L) {
  drawn_to_lua(L, script_state(L));
  return 1;
}

ArgResult<int> draw3d(lua_State* L) {
  draw3d_to_lua(L, script_state(L));
  return 1;
}

ArgResult<int> pick(lua_State* L) {
  CallArgs args(L, "quarlo.test.pick");
  auto x = arg_number(args, 1, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 2, "y");
  if (!y) return err(y.error());
  test_pick(L, script_state(L), *x, *y);
  return 1;
}

constexpr ApiFunction kViewFunctions[] = {
    {"drawn", lua_entry<drawn>},
    {"draw3d", lua_entry<draw3d>},
    {"pick", lua_entry<pick>},
};

}  // namespace

void draw3d_to_lua(lua_State* L, const ScriptState& s) {
  const render::World3dFrame& frame = s.draw.frame.world3d;
  // The index the table is about to take: with 4 values on the stack it is 5. Being absolute, it
  // stays right while the parts are built above it.
  int result = lua_gettop(L) + 1;
  lua_createtable(L, 0, 11);
  if (frame.camera) {
    push_camera(L, *frame.camera);
    lua_setfield(L, result, "camera");
  }
  push_lights(L, frame.lights);
  // The field light is the very table at lights[1], not a copy, so a change to one shows in the
  // other. With no lights the nil is popped and light stays unset.
  if (lua_rawgeti(L, -1, 1) == LUA_TTABLE) lua_setfield(L, result, "light");
  else lua_pop(L, 1);
  lua_setfield(L, result, "lights");
  // Empty when the frame set no 3D camera; the sprites then go unchecked and walls becomes an
  // empty list.
  std::optional<TestView> view = make_test_view(s);
  push_list(L, frame.billboards, [&](const render::Billboard& b) { push_sprite(L, b, view); });
  lua_setfield(L, result, "sprites");
  push_list(L, frame.decals, [&](const render::Decal& d) { push_decal(L, d); });
  lua_setfield(L, result, "decals");
  push_environment(L, frame.environment);
  lua_setfield(L, result, "environment");
  // The scene keeps only map ids, so the triangle count is looked up in the map state by id.
  push_list(L, s.scene.maps, [&](int64_t id) {
    lua_createtable(L, 0, 1);
    set_integer_field(L, "triangles", mesh_sync::triangles_of(s.map, id));
  });
  lua_setfield(L, result, "meshes");
  push_list(L, s.scene.props, [&](const DrawnProp& p) { push_prop(L, p); });
  lua_setfield(L, result, "props");
  push_list(L, s.scene.models, [&](const DrawnModel& m) { push_model(L, m); });
  lua_setfield(L, result, "models");
  push_list(L, view ? view_walls(*view) : std::vector<WallPart>{}, [&](const WallPart& w) { push_wall(L, w); });
  lua_setfield(L, result, "walls");
}

void test_pick(lua_State* L, const ScriptState& s, double x, double y) {
  std::optional<TestView> view = make_test_view(s);
  if (!view) {
    lua_pushnil(L);
    return;
  }
  // Picks among the same billboards, in the same order, as draw3d_to_lua lists, so both calls
  // number the sprites alike.
  PickHit hit = pick_hit(*view, s.draw.frame.world3d.billboards, x, y);
  lua_createtable(L, 0, 8);
  // A miss carries the kind alone; no point or distance is set.
  if (hit.kind == PickHit::None) {
    set_string_field(L, "kind", "none");
    return;
  }
  if (hit.kind == PickHit::Sprite) {
    set_string_field(L, "kind", "sprite");
    // The hit on billboard 0 gives 1, which is its place in the sprites list of Drawn3D.
    set_integer_field(L, "sprite", static_cast<int64_t>(hit.sprite + 1));
  } else {
    set_string_field(L, "kind", sector::trace_kind_word(hit.trace.kind));
  }
  set_number_field(L, "x", hit.point.x);
  set_number_field(L, "y", hit.point.y);
  set_number_field(L, "z", hit.point.z);
  set_number_field(L, "distance", hit.distance);
  // The fields below describe the traced map surface, which a sprite hit does not have.
  if (hit.kind == PickHit::Sprite) return;
  // 0 means the trace names no sector, as back does for walls; real sectors start at 1.
  set_integer_field(L, "sector", hit.trace.sector ? static_cast<int64_t>(*hit.trace.sector + 1) : 0);
  if (hit.trace.line) {
    push_map_line(L, *hit.trace.line);
    lua_setfield(L, -2, "line");
  }
  if (hit.part) set_string_field(L, "part", *hit.part);
}

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const ApiFunction> test_view_functions() { return kViewFunctions; }

}  // namespace quarlo::script
