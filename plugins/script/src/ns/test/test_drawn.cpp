// test_drawn.cpp: the frame's recorded quarlo.draw calls as the Drawn table. Each kind has its own
// list in call order; entries carry their own fields, then x and y, screen, camera and color. The
// records are copied before any table is built, since building tables may run the collector.
#include <lua.hpp>

#include <variant>
#include <vector>

#include "ns/assets/assets.h"
#include "ns/test/observation.h"
#include "table_fields.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

// ORDER: the lists of the Drawn table, and the DrawRecord kinds that feed them.
enum List { kRects, kCircles, kSprites, kTexts, kLines, kListCount };
constexpr const char* kListNames[kListCount] = {"rects", "circles", "sprites", "texts", "lines"};

void push_camera(lua_State* L, const DrawCamera& c) {
  lua_createtable(L, 0, 3);
  set_number_field(L, "x", c.x);
  set_number_field(L, "y", c.y);
  set_number_field(L, "zoom", c.zoom);
}

// The fields every entry shares, on the entry at the stack top.
void set_shared(lua_State* L, double x, double y, const std::optional<DrawCamera>& camera, const render::Rgba& c) {
  set_number_field(L, "x", x);
  set_number_field(L, "y", y);
  set_bool_field(L, "screen", !camera);
  if (camera) {
    push_camera(L, *camera);
    lua_setfield(L, -2, "camera");
  }
  push_color_table(L, c[0], c[1], c[2], c[3]);
  lua_setfield(L, -2, "color");
}

// Pushes the entry of one record; the list it belongs to.
List push_entry(lua_State* L, const DrawRecord& record) {
  lua_createtable(L, 0, 10);
  if (const auto* r = std::get_if<DrawnRect>(&record)) {
    set_number_field(L, "w", r->w);
    set_number_field(L, "h", r->h);
    set_shared(L, r->x, r->y, r->camera, r->color);
    return kRects;
  }
  if (const auto* c = std::get_if<DrawnCircle>(&record)) {
    set_number_field(L, "r", c->r);
    set_shared(L, c->x, c->y, c->camera, c->color);
    return kCircles;
  }
  if (const auto* s = std::get_if<DrawnSprite>(&record)) {
    handle_userdata(L, static_cast<uint32_t>(s->texture), AssetKind::Texture);
    lua_setfield(L, -2, "texture");
    set_number_field(L, "w", s->w);
    set_number_field(L, "h", s->h);
    if (s->cell) set_integer_field(L, "cell", *s->cell);
    set_number_field(L, "rotation", s->rotation);
    set_shared(L, s->x, s->y, s->camera, s->color);
    return kSprites;
  }
  if (const auto* l = std::get_if<DrawnLine>(&record)) {
    set_number_field(L, "x1", l->x1);
    set_number_field(L, "y1", l->y1);
    set_number_field(L, "x2", l->x2);
    set_number_field(L, "y2", l->y2);
    set_number_field(L, "width", l->width);
    set_shared(L, l->x1, l->y1, l->camera, l->color);
    return kLines;
  }
  const auto& t = std::get<DrawnText>(record);
  set_string_field(L, "text", t.text);
  set_number_field(L, "size", t.size);
  set_shared(L, t.x, t.y, t.camera, t.color);
  return kTexts;
}

}  // namespace

void drawn_to_lua(lua_State* L, const ScriptState& s) {
  std::vector<DrawRecord> records = s.draw.drawn.value_or(std::vector<DrawRecord>{});
  std::optional<DrawCamera> last_camera = s.draw.drawn_camera;
  int first = lua_gettop(L) + 1;
  lua_Integer counts[kListCount] = {};
  for (int i = 0; i < kListCount; ++i) lua_newtable(L);
  for (const DrawRecord& record : records) {
    List list = push_entry(L, record);
    lua_rawseti(L, first + list, ++counts[list]);
  }
  lua_createtable(L, 0, kListCount + 1);
  for (int i = 0; i < kListCount; ++i) {
    lua_pushvalue(L, first + i);
    lua_setfield(L, -2, kListNames[i]);
  }
  if (last_camera) {
    push_camera(L, *last_camera);
    lua_setfield(L, -2, "camera");
  }
  lua_replace(L, first);
  lua_settop(L, first);
}

}  // namespace quarlo::script
