// draw.cpp: quarlo.draw's shapes and spaces.
//
// Every draw call reads and checks all its arguments first, so a failing call appends and records
// nothing; then it notes the sprite count, records the call (test mode only), appends its commands and
// runs the view pass once over what it appended. Under the frame camera (the frame's first camera)
// commands stay in world units with flag 0 and the renderer maps them through the shared camera, into
// which the frame bridge folds the view; any other camera is mapped here, onto the same device pixels.
#include "ns/draw/draw.h"

#include <lua.hpp>

#include "binding.h"
#include "ns/draw/draw_calls.h"
#include "channel_bytes.h"
#include "frame.h"

namespace quarlo::script {
namespace {

std::optional<DrawCamera> record_camera(const ScriptState& s) { return s.draw.draw_camera; }

ArgResult<int> rect(lua_State* L) {
  CallArgs args(L, "quarlo.draw.rect");
  auto x = arg_number(args, 1, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 2, "y");
  if (!y) return err(y.error());
  auto w = arg_number(args, 3, "w");
  if (!w) return err(w.error());
  auto h = arg_number(args, 4, "h");
  if (!h) return err(h.error());
  auto c = arg_color(args, 5, "c");
  if (!c) return err(c.error());
  render::SpriteParams p;
  p.tint = pack_rgba8(*c);
  ScriptState& s = script_state(L);
  p.transformed = screen_space_flag(s);
  size_t first = s.draw.frame.sprite_count();
  record_drawn(s.draw.drawn, [&] { return DrawnRect{record_camera(s), *x, *y, *w, *h, *c}; });
  s.draw.frame.push_sprite(0, 0, static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*w),
                           static_cast<float>(*h), p);
  apply_view_to_new_draws(s, first);
  return 0;
}

ArgResult<int> circle(lua_State* L) {
  CallArgs args(L, "quarlo.draw.circle");
  auto x = arg_number(args, 1, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 2, "y");
  if (!y) return err(y.error());
  auto r = arg_number(args, 3, "r");
  if (!r) return err(r.error());
  auto c = arg_color(args, 4, "c");
  if (!c) return err(c.error());
  render::Rgba8 tint = pack_rgba8(*c);
  ScriptState& s = script_state(L);
  size_t first = s.draw.frame.sprite_count();
  record_drawn(s.draw.drawn, [&] { return DrawnCircle{record_camera(s), *x, *y, *r, *c}; });
  s.draw.frame.push_circle(static_cast<float>(*x), static_cast<float>(*y), tint, 0, screen_space_flag(s),
                           static_cast<float>(*r));
  apply_view_to_new_draws(s, first);
  return 0;
}

ArgResult<int> camera(lua_State* L) {
  CallArgs args(L, "quarlo.draw.camera");
  auto x = arg_number(args, 1, "x");
  if (!x) return err(x.error());
  auto y = arg_number(args, 2, "y");
  if (!y) return err(y.error());
  auto zoom = arg_number(args, 3, "zoom");
  if (!zoom) return err(zoom.error());
  ScriptState& s = script_state(L);
  if (!s.draw.camera_set) {
    s.draw.frame.set_camera2d({static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*zoom), 0});
    s.draw.camera_set = true;
  }
  s.draw.draw_camera = DrawCamera{*x, *y, *zoom};
  if (s.draw.drawn) s.draw.drawn_camera = s.draw.draw_camera;
  return 0;
}

ArgResult<int> screen(lua_State* L) {
  script_state(L).draw.draw_camera.reset();
  return 0;
}

ArgResult<int> clear(lua_State* L) {
  CallArgs args(L, "quarlo.draw.clear");
  auto c = arg_color(args, 1, "c");
  if (!c) return err(c.error());
  ScriptState& s = script_state(L);
  s.draw.frame.set_clear_color(*c);
  s.draw.clear_set = true;
  s.draw.last_clear = *c;
  return 0;
}

// ORDER: the namespace's fields as the API lists them.
constexpr ApiFunction kFunctions[] = {
    {"rect", lua_entry<rect>},
    {"circle", lua_entry<circle>},
    {"line", lua_entry<draw_line>},
    {"lines", lua_entry<draw_lines>},
    {"sprite", lua_entry<draw_sprite>},
    {"sprites", lua_entry<draw_sprites>},
    {"text", lua_entry<draw_text>},
    {"measure", lua_entry<draw_measure>},
    {"camera", lua_entry<camera>},
    {"screen", lua_entry<screen>},
    {"clear", lua_entry<clear>},
};

}  // namespace

void register_draw_namespace(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

render::ViewTransform current_view(const ScriptState& s) {
  render::ViewTransform v = world_view(s);
  if (v.valid_scale()) return v;
  render::ViewTransform identity;
  identity.view_size = surface_size(s);
  identity.scale = 1.0f;
  return identity;
}

bool camera_active(const ScriptState& s) { return s.draw.draw_camera.has_value(); }

uint8_t screen_space_flag(const ScriptState& s) { return camera_active(s) ? 0 : 1; }

void apply_view_to_new_draws(ScriptState& s, size_t first) {
  render::ViewTransform view = current_view(s);
  std::vector<render::SpriteCmd>& sprites = s.draw.frame.sprites;
  if (const std::optional<DrawCamera>& dc = s.draw.draw_camera) {
    render::Camera2D cam{static_cast<float>(dc->x), static_cast<float>(dc->y), static_cast<float>(dc->zoom), 0};
    const render::Camera2D& frame_cam = s.draw.frame.camera;
    if (cam.x == frame_cam.x && cam.y == frame_cam.y && cam.zoom == frame_cam.zoom && cam.rotation == frame_cam.rotation)
      return;  // the renderer maps these with the frame camera
    float k = cam.zoom_or_one() * view.scale;
    for (size_t i = first; i < sprites.size(); ++i) {
      render::SpriteCmd& c = sprites[i];
      math::Vec2 p = view.to_device(cam.world_to_screen({c.dest.x, c.dest.y}, view.view_size));
      c.dest = {p.x, p.y, c.dest.w * k, c.dest.h * k};
      c.transformed = 1;
    }
    return;
  }
  if (view.scale == 1.0f && view.offset.x == 0.0f && view.offset.y == 0.0f) return;
  for (size_t i = first; i < sprites.size(); ++i) {
    render::SpriteCmd& c = sprites[i];
    math::Vec2 p = view.to_device({c.dest.x, c.dest.y});
    c.dest = {p.x, p.y, c.dest.w * view.scale, c.dest.h * view.scale};
  }
}

void cut_back_draws(ScriptState& s, size_t sprites, size_t drawn) {
  s.draw.frame.sprites.resize(sprites);
  if (s.draw.drawn) s.draw.drawn->erase(s.draw.drawn->begin() + static_cast<ptrdiff_t>(drawn), s.draw.drawn->end());
}

render::Rgba8 pack_rgba8(const render::Rgba& c) { return unorm8x4_from_f32(c); }

}  // namespace quarlo::script
