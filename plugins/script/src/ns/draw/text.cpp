// text.cpp: quarlo.draw.text and quarlo.draw.measure.
//
// Screen text is laid out in device pixels through the glyph cache at its exact size on screen and
// snapped, so it is crisp under any view scale; its run is queued so the frame's end can repair its uvs
// after a later re-pack. Under a draw camera text comes from the baked world-text atlas at the first
// bake size at or above its size in device pixels, scaled to it, and goes through the view pass like
// any camera-space draw. A size that is not above 0 (NaN and the infinities included) draws nothing but
// is still recorded. Measuring needs only the parsed faces, so it works before the atlas exists.
#include <lua.hpp>

#include <cmath>

#include "fonts/font_state.h"
#include "ns/draw/draw.h"
#include "ns/draw/draw_calls.h"
#include "ns/draw/draw_options.h"
#include "ns/draw/text_runs.h"
#include "quarlo/core/quoted_name.h"

namespace quarlo::script {
namespace {

struct TextOpts {
  double size = 16;  // line height, logical units (world units under a camera)
  render::Rgba color{1, 1, 1, 1};
  bool bold = false;
  float align = 0;   // 0 left, 0.5 center, 1 right
};

ArgResult<TextOpts> read_text_opts(const CallArgs& args, int n) {
  TextOpts o;
  auto table = arg_opt_table(args, n, "opts");
  if (!table) return err(table.error());
  if (!*table) return o;
  int t = **table;
  lua_State* L = args.lua();
  auto size = raw_opt_number(args, n, t, "size", 16);
  if (!size) return err(size.error());
  o.size = *size;
  auto color = field_opt_color(args, n, "opts", t, "color");
  if (!color) return err(color.error());
  if (*color) o.color = **color;
  int bt = raw_field(L, t, "bold");
  bool bold = lua_toboolean(L, -1);
  std::string bold_type(lua_type_name(L, -1));
  lua_pop(L, 1);
  if (bt != LUA_TNIL && bt != LUA_TBOOLEAN) return err(option_field_error(args, n, "bold", "boolean", bold_type));
  o.bold = bold;
  int at = raw_field(L, t, "align");
  if (at == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    std::string_view name(s, len);
    std::string found = quoted_name(name);
    lua_pop(L, 1);
    if (name == "left") o.align = 0;
    else if (name == "center") o.align = 0.5f;
    else if (name == "right") o.align = 1;
    else return err(option_field_error(args, n, "align", "\"left\", \"center\" or \"right\"", found));
  } else {
    std::string found(lua_type_name(L, -1));
    lua_pop(L, 1);
    if (at != LUA_TNIL) return err(option_field_error(args, n, "align", "string", found));
  }
  return o;
}

void push_quad(ScriptState& s, TextureHandle atlas, const text::TextQuad& q, render::SpriteParams p) {
  p.uv_origin = {q.u0, q.v0};
  p.uv_size = {q.u1 - q.u0, q.v1 - q.v0};
  s.draw.frame.push_sprite(atlas.index, atlas.generation, q.x, q.y, q.width, q.height, p);
}

void draw_screen_text(ScriptState& s, FontState& f, std::string_view text, double x, double y, const TextOpts& o,
                      const render::SpriteParams& p, const render::ViewTransform& view) {
  std::optional<TextureHandle> atlas = glyph_atlas_binding(f);
  if (!atlas) return;
  uint16_t font = font_for_bold(o.bold);
  text::RasterSize rs = f.cache.raster_size(font, text, static_cast<float>(o.size), view.scale);
  float width = f.cache.measure_run(font, rs, text);
  math::Vec2 at = view.to_device({static_cast<float>(x), static_cast<float>(y)});
  float ox = at.x - width * o.align, oy = at.y;
  (void)f.cache.layout(font, rs, text, ox, oy, true);  // a re-pack is repaired by the run queue
  std::vector<text::TextQuad> quads;
  f.cache.layout_run(font, rs, text, ox, oy, true, quads);
  size_t first = s.draw.frame.sprite_count();
  for (const text::TextQuad& q : quads) push_quad(s, *atlas, q, p);
  queue_text_run(s.draw.text_runs, first, s.draw.frame.sprite_count(), text, font, rs, ox, oy,
                 f.cache.atlas_version());
}

// k: device pixels per world unit (the camera's zoom times the view scale).
void draw_world_text(ScriptState& s, WorldText& w, std::string_view text, double x, double y, const TextOpts& o,
                     const render::SpriteParams& p, float k) {
  float on_screen = static_cast<float>(o.size) * k;
  std::optional<TextureHandle> atlas = w.texture_handle();
  if (!atlas || !w.font) {
    w.requested = true;  // baked in this frame's update; drawn once the texture is answered
    return;
  }
  size_t face = (o.bold ? std::size(kWorldTextSizes) : 0) + world_text_size_index(on_screen);
  float scale = w.font->scale_for(face, 1.0f, on_screen) / k;  // world units per baked pixel
  float width = w.font->measure(face, text, scale);
  float ox = static_cast<float>(x) - width * o.align;
  for (const text::TextQuad& q : w.font->layout(face, text, ox, static_cast<float>(y), w.size, scale))
    push_quad(s, *atlas, q, p);
}

}  // namespace

ArgResult<int> draw_text(lua_State* L) {
  CallArgs args(L, "quarlo.draw.text");
  auto text = arg_string(args, 1, "s");
  if (!text) return err(text.error());
  auto x = arg_number(args, 2, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 3, "y");
  if (!y) return err(y.error());
  auto o = read_text_opts(args, 4);
  if (!o) return err(o.error());
  ScriptState& s = script_state(L);
  size_t first = s.draw.frame.sprite_count();
  record_drawn(s.draw.drawn, [&] { return DrawnText{s.draw.draw_camera, *text, *x, *y, o->size, o->color}; });
  float size = static_cast<float>(o->size);
  if (!(size > 0) || !std::isfinite(size) || !s.draw.fonts) return 0;
  render::SpriteParams p;
  p.tint = pack_rgba8(o->color);
  p.transformed = screen_space_flag(s);
  render::ViewTransform view = current_view(s);
  FontState& f = *s.draw.fonts;
  if (const std::optional<DrawCamera>& cam = s.draw.draw_camera) {
    float zoom = static_cast<float>(cam->zoom);
    float k = (zoom > 0 ? zoom : 1.0f) * view.scale;
    draw_world_text(s, f.world, *text, *x, *y, *o, p, k);
    apply_view_to_new_draws(s, first);
  } else {
    draw_screen_text(s, f, *text, *x, *y, *o, p, view);
  }
  return 0;
}

void draw_device_text(ScriptState& s, std::string_view text, float x, float y, float size, bool bold,
                      const render::Rgba& color, int16_t layer) {
  if (!s.draw.fonts || !(size > 0)) return;
  TextOpts o;
  o.size = size;
  o.bold = bold;
  render::SpriteParams p;
  p.tint = pack_rgba8(color);
  p.layer = layer;
  p.transformed = 1;
  draw_screen_text(s, *s.draw.fonts, text, x, y, o, p, render::ViewTransform{});
}

ArgResult<int> draw_measure(lua_State* L) {
  CallArgs args(L, "quarlo.draw.measure");
  auto text = arg_string(args, 1, "s");
  if (!text) return err(text.error());
  auto o = read_text_opts(args, 2);
  if (!o) return err(o.error());
  double size = o->size > 0 ? o->size : 0.0;  // NaN gives 0 (std::max would keep it)
  const ScriptState& s = script_state(L);
  float scale = current_view(s).scale;
  float width = s.draw.fonts ? measure_text(*s.draw.fonts, o->bold, *text, static_cast<float>(size), scale) : 0.0f;
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, width);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, size);
  lua_setfield(L, -2, "y");
  return 1;
}

}  // namespace quarlo::script
