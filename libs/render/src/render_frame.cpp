#include "quarlo/render/render_frame.h"

#include <algorithm>
#include <cmath>

#include "quarlo/log/log.h"

// Numbering: every push first adds 1 to seq and stores the new value, so a frame's commands run
// 1, 2, 3 ... across sprites, UI quads and UI shadows together; ordering by (layer, seq) therefore
// replays push order within a layer. Clip capture: single pushes always store current_clip; the run
// operations store it only where the command's own clip is 0.

namespace quarlo::render {
namespace {

// Room for `more` entries, growing by doubling: reserving the exact size on every small run would
// reallocate the whole list each time, making a frame of many one-item runs quadratic.
template <class T>
void reserve_more(std::vector<T>& list, size_t more) {
  size_t need = list.size() + more;
  if (need > list.capacity()) list.reserve(std::max(need, list.capacity() * 2));
}

template <class Cmd>
void append_run(RenderFrame& f, std::vector<Cmd>& list, std::span<const Cmd> run) {
  reserve_more(list, run.size());
  for (const Cmd& c : run) {
    Cmd& added = list.emplace_back(c);
    added.seq = ++f.seq;
    if (added.clip == 0) added.clip = f.current_clip;
  }
}

}  // namespace

void RenderFrame::reset() {
  sprites.clear();
  ui_quads.clear();
  ui_shadows.clear();
  clips.resize(1);
  current_clip = 0;
  seq = 0;
  view = FrameView{};
  world3d.reset();
}

void RenderFrame::reserve_sprites(size_t more) { reserve_more(sprites, more); }

void RenderFrame::append_sprites(std::span<const SpriteCmd> run) { append_run(*this, sprites, run); }
void RenderFrame::push_ui_quad(std::span<const UiQuadCmd> run) { append_run(*this, ui_quads, run); }
void RenderFrame::push_ui_shadow(std::span<const UiShadowCmd> run) { append_run(*this, ui_shadows, run); }

void RenderFrame::push_circle(float cx, float cy, Rgba8 tint, int16_t layer, uint8_t transformed, float radius) {
  if (!(radius > 0)) return;
  constexpr float two_pi = 2.0f * 3.1415927f;
  SpriteParams p;
  p.uv_size = {0, 0};
  p.pivot = {0, 0.5f};
  p.tint = tint;
  p.layer = layer;
  p.transformed = transformed;
  reserve_more(sprites, 32);
  for (int i = 0; i < 32; ++i) {
    float a0 = static_cast<float>(i) / 32.0f * two_pi;
    float a1 = static_cast<float>(i + 1) / 32.0f * two_pi;
    float h = radius * (a1 - a0) * 1.08f;  // 8 % wider than the arc step so neighbours overlap
    p.rotation = (a0 + a1) / 2;
    push_sprite(0, 0, cx, cy - h / 2, radius, h, p);
  }
}

void RenderFrame::push_clip(const ClipRect& rect) {
  if (clips.size() >= max_clip_entries) {
    // Wrapping the u16 index would point later commands at the wrong rectangle; keep the last one.
    if (!clip_overflow_logged) {
      clip_overflow_logged = true;
      QLOG(Warn, "quarlo_render", "[renderer] more than {} clip rectangles in one frame; later clips are dropped",
           max_clip_entries - 1);
    }
    current_clip = static_cast<uint16_t>(clips.size() - 1);
    return;
  }
  clips.push_back(rect);
  current_clip = static_cast<uint16_t>(clips.size() - 1);
}

math::Vec2 Camera2D::world_to_screen(math::Vec2 p, math::Vec2 screen) const {
  float z = zoom_or_one();
  float dx = p.x - x, dy = p.y - y;
  float s = std::sin(rotation), c = std::cos(rotation);
  return {screen.x / 2 + (dx * c - dy * s) * z, screen.y / 2 + (dx * s + dy * c) * z};
}

}  // namespace quarlo::render
