// lines.cpp: quarlo.draw.line and quarlo.draw.lines.
//
// Each segment is one white quad of the shared sprite pipeline, rotated along the segment. Its
// thickness is divided by the draw camera's zoom here, so the view pass (which multiplies by the zoom)
// leaves it `width` pixels thick at any zoom. A batch is all or nothing: the first wrong item cuts back
// what the earlier ones pushed and recorded. A segment that draws nothing is still recorded.
#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>

#include "ns/draw/draw.h"
#include "ns/draw/draw_calls.h"
#include "ns/draw/draw_options.h"

namespace quarlo::script {
namespace {

constexpr render::Rgba kWhite{1, 1, 1, 1};

struct LineOpts {
  double width = 1;  // logical pixels
  render::Rgba color = kWhite;
  bool additive = false;
};

struct LineSegment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // as passed
  render::Rgba color = kWhite;
};

// A line colour: nil the fallback, a {r, g, b, a = 1} table read raw, or a packed integer.
Detail<render::Rgba> read_line_color(lua_State* L, int index, const render::Rgba& fallback) {
  index = lua_absindex(L, index);
  int t = lua_type(L, index);
  if (t == LUA_TNIL) return fallback;
  if (t == LUA_TNUMBER) return *read_packed_color(L, index, "color");
  if (t != LUA_TTABLE) return err(packed_color_detail("color", lua_type_name(L, index)));
  render::Rgba c{0, 0, 0, 1};
  const char* names[] = {"r", "g", "b", "a"};
  for (int i : {3, 0, 1, 2}) {  // alpha first, as every colour reader reads
    int ft = raw_field(L, index, names[i]);
    if (ft == LUA_TNUMBER) {
      c[i] = static_cast<float>(lua_tonumber(L, -1));
    } else if (!(ft == LUA_TNIL && i == 3)) {
      std::string detail = fmt::format("field color.{} expected number, got {}", names[i], lua_type_name(L, -1));
      lua_pop(L, 1);
      return err(std::move(detail));
    }
    lua_pop(L, 1);
  }
  return c;
}

int get_field(lua_State* L) {  // (table, key) -> table[key], through metamethods
  lua_gettable(L, 1);
  return 1;
}

ArgResult<LineOpts> read_line_opts(const CallArgs& args, int n, int table) {
  lua_State* L = args.lua();
  LineOpts o;
  auto width = field_opt_number(args, n, "opts", table, "width", 1.0);
  if (!width) return err(width.error());
  if (!(*width >= 0 && std::isfinite(*width)))
    return err(arg_error(args, n, "opts", "field width expected a number >= 0, got " + float_text(*width)));
  o.width = *width;
  // The colour may come from the table's metatable (options tables inherit it).
  lua_pushcfunction(L, get_field);
  lua_pushvalue(L, table);
  lua_pushstring(L, "color");
  if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  Detail<render::Rgba> c = read_line_color(L, -1, kWhite);
  lua_pop(L, 1);
  if (!c) return err(arg_error(args, n, "opts", c.error()));
  o.color = *c;
  auto additive = read_blend_2d(args, n, table);
  if (!additive) return err(additive.error());
  o.additive = *additive;
  return o;
}

void push_line_quad(ScriptState& s, const LineSegment& seg, const LineOpts& o) {
  record_drawn(s.draw.drawn, [&] {
    return DrawnLine{s.draw.draw_camera, seg.x1, seg.y1, seg.x2, seg.y2, o.width, seg.color};
  });
  double zoom = s.draw.draw_camera && s.draw.draw_camera->zoom > 0 ? s.draw.draw_camera->zoom : 1.0;
  float thickness = static_cast<float>(o.width / zoom);
  float dx = static_cast<float>(seg.x2 - seg.x1), dy = static_cast<float>(seg.y2 - seg.y1);
  float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0) || !(thickness > 0)) return;
  float cx = static_cast<float>((seg.x1 + seg.x2) * 0.5), cy = static_cast<float>((seg.y1 + seg.y2) * 0.5);
  render::SpriteParams p;
  p.tint = pack_rgba8(seg.color);
  p.rotation = std::atan2(dy, dx);
  p.transformed = screen_space_flag(s);
  p.additive = o.additive ? 1 : 0;
  s.draw.frame.push_sprite(0, 0, cx - length / 2, cy - thickness / 2, length, thickness, p);
}

}  // namespace

ArgResult<int> draw_line(lua_State* L) {
  CallArgs args(L, "quarlo.draw.line");
  LineSegment seg;
  double* ends[] = {&seg.x1, &seg.y1, &seg.x2, &seg.y2};
  const char* names[] = {"x1", "y1", "x2", "y2"};
  for (int i = 0; i < 4; ++i) {
    auto v = arg_number(args, i + 1, names[i]);
    if (!v) return err(v.error());
    *ends[i] = *v;
  }
  LineOpts o;
  int t = args.type(5);
  if (t == LUA_TTABLE) {
    int at = args.index(5);
    int r = raw_field(L, at, "r");
    lua_pop(L, 1);
    if (r == LUA_TNUMBER) {  // the older form: line(x1, y1, x2, y2, c, width)
      auto c = arg_color(args, 5, "c");
      if (!c) return err(c.error());
      auto w = arg_opt_number(args, 6, "width", 1.0);
      if (!w) return err(w.error());
      o.color = *c;
      o.width = *w;
    } else {
      auto read = read_line_opts(args, 5, at);
      if (!read) return err(read.error());
      o = *read;
    }
  } else if (t != LUA_TNIL) {
    return err(arg_error(args, 5, "opts", fmt::format("expected LineOpts, got {}", lua_type_name(L, args.index(5)))));
  }
  seg.color = o.color;
  ScriptState& s = script_state(L);
  size_t first = s.draw.frame.sprite_count();
  push_line_quad(s, seg, o);
  apply_view_to_new_draws(s, first);
  return 0;
}

ArgResult<int> draw_lines(lua_State* L) {
  CallArgs args(L, "quarlo.draw.lines");
  auto batch_arg = arg_table(args, 1, "batch");
  if (!batch_arg) return err(batch_arg.error());
  int batch = *batch_arg;
  auto opts_arg = arg_opt_table(args, 2, "opts");
  if (!opts_arg) return err(opts_arg.error());
  LineOpts o;
  if (*opts_arg) {
    auto read = read_line_opts(args, 2, **opts_arg);
    if (!read) return err(read.error());
    o = *read;
  }
  int keys = lua_gettop(L) + 1;  // x1, y1, x2, y2, color: made once per call
  for (const char* k : {"x1", "y1", "x2", "y2", "color"}) lua_pushstring(L, k);
  ScriptState& s = script_state(L);
  size_t first = s.draw.frame.sprite_count();
  size_t drawn_first = s.draw.drawn ? s.draw.drawn->size() : 0;
  lua_Unsigned n = lua_rawlen(L, batch);
  for (lua_Unsigned i = 1; i <= n; ++i) {
    lua_rawgeti(L, batch, static_cast<lua_Integer>(i));
    int item = lua_gettop(L);
    std::string detail;
    LineSegment seg;
    if (lua_type(L, item) != LUA_TTABLE) {
      detail = fmt::format("expected LineItem, got {}", lua_type_name(L, item));
    } else {
      double* ends[] = {&seg.x1, &seg.y1, &seg.x2, &seg.y2};
      for (int k = 0; k < 4 && detail.empty(); ++k) {
        auto v = item_number_field(L, item, keys + k, std::nullopt);
        if (v) *ends[k] = *v;
        else detail = v.error();
      }
      if (detail.empty()) {
        item_field(L, item, keys + 4);
        Detail<render::Rgba> c = read_line_color(L, -1, o.color);
        lua_pop(L, 1);
        if (c) seg.color = *c;
        else detail = c.error();
      }
    }
    lua_pop(L, 1);
    if (!detail.empty()) {
      cut_back_draws(s, first, drawn_first);
      return err(arg_error(args, 1, "batch", fmt::format("item {} {}", i, detail)));
    }
    push_line_quad(s, seg, o);
  }
  apply_view_to_new_draws(s, first);
  return 0;
}

}  // namespace quarlo::script
