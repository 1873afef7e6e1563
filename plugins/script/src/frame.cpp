// frame.cpp: the frame bridge and the views.
//
// The game draws into its own frame record; finish_frame hands it to the host's shared record once
// per update (copying it when the shared record already holds commands). When the world view leaves
// bars (letterboxing), the bars are the shared record's black clear colour, the play rectangle is
// painted in the game's last clear colour (by a backdrop sprite on the lowest layer, or in a 3D frame
// by the world pass, which then draws into that rectangle alone), and the game's sprites are clipped to
// that rectangle.
#include "frame.h"

#include <algorithm>

#include "channel_bytes.h"
#include "fonts/font_state.h"
#include "ns/map/lights.h"
#include "ns/ui/ui.h"

namespace quarlo::script {
namespace {

constexpr render::Rgba kDefaultClear = {0.1f, 0.1f, 0.12f, 1.0f};  // a new RenderFrame's clear colour

// The resets shared by a frame's opening and a failed draw.
void reset_draws(ScriptState& s) {
  s.draw.frame.reset();
  s.draw.camera_set = false;
  s.draw.clear_set = false;
  s.draw.draw_camera.reset();
  s.draw.drawn_camera.reset();
  if (s.draw.drawn) s.draw.drawn->clear();
  clear_text_runs(s.draw.text_runs);
  begin_scene_frame(s.scene);
}

render::Camera2D map_camera(const render::Camera2D& k, const render::ViewTransform& v, math::Vec2 window) {
  if (!v.valid_scale()) return k;
  float z = k.zoom_or_one() * v.scale;
  float x = k.x - ((v.offset.x + v.view_size.x * v.scale * 0.5f) - window.x * 0.5f) / z;
  float y = k.y - ((v.offset.y + v.view_size.y * v.scale * 0.5f) - window.y * 0.5f) / z;
  return render::Camera2D{x, y, z, k.rotation};
}

}  // namespace

void set_surface_pixels(ScriptState& s, math::Vec2 surface) {
  if (surface.x == s.window.surface_pixels.x && surface.y == s.window.surface_pixels.y) return;
  s.window.surface_pixels = surface;
  remap_pointers(s.input.pointer, world_view(s));
  ui_follow_surface(s);
}

void begin_frame(ScriptState& s, float dt, math::Vec2 surface) {
  s.time.dt = static_cast<double>(dt);
  s.time.frame_number += 1;
  s.time.elapsed += s.time.dt;
  set_surface_pixels(s, surface);
  begin_input_frame(s.input);
  s.sprite_views.begin_frame(s.draw.frame.world3d);
  reset_draws(s);
}

void begin_paused_frame(ScriptState& s, math::Vec2 surface) {
  s.time.dt = 0;
  set_surface_pixels(s, surface);
  s.sprite_views.begin_frame(s.draw.frame.world3d);
  end_frame_draws(s);
}

void end_frame_draws(ScriptState& s) {
  s.sprite_views.clear_notes();
  reset_draws(s);
}

math::Vec2 surface_size(const ScriptState& s) {
  if (s.window.surface_pixels.x > 0 && s.window.surface_pixels.y > 0) return s.window.surface_pixels;
  return s.window.view_size;
}

render::ViewTransform world_view(const ScriptState& s) {
  math::Vec2 size = surface_size(s);
  if (size.x <= 0 || size.y <= 0) return {};
  return render::ViewTransform::compute(size, s.window.view_size, s.window.world_scale, s.window.scale_factor);
}

render::ViewTransform ui_view(const ScriptState& s) {
  float u = s.window.ui_user_scale > 0 ? s.window.ui_user_scale : 1.0f;
  float d = s.window.scale_factor > 0 ? s.window.scale_factor : 1.0f;
  render::ViewTransform w = world_view(s);
  math::Vec2 size = surface_size(s);
  if (size.x <= 0 || size.y <= 0) return w;
  return render::ViewTransform::for_ui(w, size, s.window.ui_scale == render::UiScale::Fit, d * u);
}

render::ClipRect view3d_rect(const ScriptState& s) {
  render::ViewTransform v = world_view(s);
  math::Vec2 window = surface_size(s);
  if (v.valid_scale() && v.has_bars(window)) return v.play_rect_pixels();
  return {0, 0, static_cast<int32_t>(window.x), static_cast<int32_t>(window.y)};
}

math::Vec2 window_to_view(const ScriptState& s, math::Vec2 p) {
  render::ViewTransform w = world_view(s);
  render::ViewTransform u = ui_view(s);
  if (w == u || !w.valid_scale() || !u.valid_scale()) return p;
  return u.to_logical(w.to_device(p));
}

std::array<float, 4> safe_area_insets(const render::SurfaceSlot& surface) {
  auto [x, y, w, h] = surface.viewport;
  if (w <= 0 || h <= 0) return {0, 0, 0, 0};
  float width = static_cast<float>(surface.width), height = static_cast<float>(surface.height);
  return {std::max(static_cast<float>(x), 0.0f), std::max(static_cast<float>(y), 0.0f),
          std::max(width - static_cast<float>(x) - static_cast<float>(w), 0.0f),
          std::max(height - static_cast<float>(y) - static_cast<float>(h), 0.0f)};
}

void finish_frame(ScriptState& s, render::RenderFrame& shared) {
  if (s.draw.frame.world3d.has_camera()) {
    shared.world3d = s.draw.frame.world3d;
    shared.world3d.quality = s.window.project_quality;
    map_lights::assign(s.map, shared.world3d.lights, shared.world3d.draws);
  }
  render::ViewTransform v = world_view(s);
  math::Vec2 window = surface_size(s);
  if (s.draw.camera_set) shared.set_camera2d(map_camera(s.draw.frame.camera, v, window));
  bool bars = v.valid_scale() && v.has_bars(window);
  if (!bars) {
    if (s.draw.clear_set) shared.set_clear_color(s.draw.frame.clear_color);
  } else {
    render::Rgba backdrop = s.draw.last_clear.value_or(kDefaultClear);
    shared.set_clear_color({0, 0, 0, 1});
    if (shared.world3d.has_camera()) {
      // The 3D view is drawn into the play rectangle, cleared there to the game's colour; a backdrop
      // sprite would cover it, since the 2D frame is drawn over the 3D one.
      shared.world3d.viewport = render::World3dViewport{v.play_rect_pixels(), backdrop};
    } else {
      render::RectF play = v.play_rect();
      render::SpriteParams p;
      p.tint = {unorm8_from_f32(backdrop[0]), unorm8_from_f32(backdrop[1]), unorm8_from_f32(backdrop[2]),
                unorm8_from_f32(backdrop[3])};
      p.layer = render::backdrop_layer;
      p.transformed = 1;
      shared.push_sprite(0, 0, play.x, play.y, play.w, play.h, p);
    }
    shared.push_clip(v.play_rect_pixels());
  }
  size_t script_first = shared.sprites.size(), script_count = s.draw.frame.sprites.size();
  render::RenderFrame& own = s.draw.frame;
  // Into an empty shared record, the game's sprites numbered 1, 2, 3 ... without a gap keep their
  // numbers and their clips, so the list is handed over whole instead of copied command by command;
  // the game's record takes the shared one's empty list, its storage reused next frame.
  bool as_numbered = shared.seq == 0 && shared.sprites.empty() && shared.current_clip == 0 && own.ui_quads.empty() &&
                     own.ui_shadows.empty() && own.seq == own.sprites.size();
  if (as_numbered) {
    std::swap(shared.sprites, own.sprites);
    shared.seq = own.seq;
  } else {
    shared.append_sprites(own.sprites);
  }
  shared.clear_clip();
  paint_ui_overlay(s, shared);
  if (s.draw.fonts)
    flush_text_runs(s.draw.text_runs, *s.draw.fonts, std::span(shared.sprites).subspan(script_first, script_count));
}

}  // namespace quarlo::script
