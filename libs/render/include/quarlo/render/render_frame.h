// render_frame.h: the record one frame's drawing is collected in: 2D commands, clips, the 3D part.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/math/vector_math.h"
#include "quarlo/render/color.h"
#include "quarlo/render/handles.h"
#include "quarlo/render/rects.h"
#include "quarlo/render/world3d.h"

namespace quarlo::render {

// Clip indices are u16: a frame addresses entries 0..65535.
inline constexpr uint32_t max_clip_entries = 65536;
// The letterbox backdrop's layer, below everything else.
inline constexpr int16_t backdrop_layer = -32768;

// A textured, tinted quad rotated about its pivot. A texture handle that names no live texture draws white.
struct SpriteCmd {
  TextureHandle texture;
  RectF dest;                         // before rotation
  math::Vec2 uv_origin{0, 0};         // top-left texture coordinate, 0..1
  math::Vec2 uv_size{1, 1};           // sampled region in texture coordinates
  math::Vec2 pivot{0.5f, 0.5f};       // rotation centre as fractions of dest
  Rgba8 tint = opaque_white8;         // multiplied with the texel
  float rotation = 0;                 // radians; positive turns +x towards +y (clockwise on screen)
  uint32_t seq = 0;                   // set by the frame when pushed
  int16_t layer = 0;                  // lower layers draw first
  uint16_t clip = 0;                  // index into clips; 0 = unclipped
  uint8_t transformed = 0;            // 0: world units through the frame's camera; 1: device pixels
  uint8_t additive = 0;               // 1: additive blending ("add"), 0: alpha ("alpha")
};

// The per-sprite options of RenderFrame::push_sprite.
struct SpriteParams {
  math::Vec2 uv_origin{0, 0};
  math::Vec2 uv_size{1, 1};
  math::Vec2 pivot{0.5f, 0.5f};
  Rgba8 tint = opaque_white8;
  float rotation = 0;
  int16_t layer = 0;
  uint8_t transformed = 0;
  uint8_t additive = 0;
};

enum class GradientKind : uint8_t { None = 0, Linear = 1, Radial = 2 };  // any other value draws radial

// A two-stop gradient over a UI rectangle's fill.
struct UiGradient {
  Rgba color0{};
  Rgba color1{};
  float stop0 = 0;            // ramp position where color0 ends
  float stop1 = 1;            // ramp position where color1 is reached; within 1e-5 of stop0: a hard step
  float angle = 0;            // linear: radians, 0 points to the top, clockwise
  math::Vec2 center{0.5f, 0.5f};  // radial centre as fractions of the quad
  math::Vec2 radius{0.5f, 0.5f};  // radial half axes as fractions of the quad
  uint8_t kind = 0;           // GradientKind byte
};

// A rounded UI rectangle with border; colours straight sRGB as authored.
struct UiQuadCmd {
  RectF bounds;                // window pixels
  Rgba background{};
  Rgba border_color{};
  std::array<float, 4> corner_radii{};   // top-left, top-right, bottom-right, bottom-left
  std::array<float, 4> border_widths{};  // top, right, bottom, left
  uint32_t seq = 0;
  UiGradient gradient;
  int16_t layer = 0;
  uint16_t clip = 0;
};

// The blurred shadow of a rounded rectangle.
struct UiShadowCmd {
  RectF bounds;                         // the casting shape, window pixels
  Rgba color{};                         // straight; alpha is the peak opacity
  std::array<float, 4> corner_radii{};  // TL, TR, BR, BL
  float sigma = 0;                      // blur sigma in pixels; <= 0 gives a hard shadow
  uint32_t seq = 0;
  int16_t layer = 0;
  uint16_t clip = 0;
};

// The 2D camera applied to sprites whose transformed flag is 0.
struct Camera2D {
  float x = 0, y = 0;
  float zoom = 1;      // <= 0 reads as 1
  float rotation = 0;  // radians

  float zoom_or_one() const { return zoom > 0 ? zoom : 1.0f; }
  // The point in screen pixels; the camera's position lands on the screen centre.
  math::Vec2 world_to_screen(math::Vec2 p, math::Vec2 screen) const;
};

// Device view the renderer applies to every 2D item when enabled (p * scale + offset).
struct FrameView {
  float scale = 0;
  float offset_x = 0, offset_y = 0;
  uint32_t reserved0 = 0, reserved1 = 0;  // unused; zero
  uint8_t enabled = 0;
};

// One frame's drawing. The host owns one for the run and resets it after every update hook; the
// script keeps a second one of its own. Plain data with two numbering rules: every command takes the
// next sequence number (1, 2, 3 ... across the three lists in push order), and every command carries
// the clip current when it was pushed. A default-constructed frame is a new one.
// Invariants: clips is never empty; current_clip < clips.size().
struct RenderFrame {
  std::vector<SpriteCmd> sprites;
  std::vector<UiQuadCmd> ui_quads;
  std::vector<UiShadowCmd> ui_shadows;
  std::vector<ClipRect> clips{ClipRect{}};
  World3dFrame world3d;
  FrameView view;
  Camera2D camera;
  Rgba clear_color = {0.1f, 0.1f, 0.12f, 1.0f};  // sRGB
  uint32_t seq = 0;           // the number given to the last numbered command
  uint16_t current_clip = 0;  // index into clips given to commands pushed from now on; 0 = no clip
  bool clip_overflow_logged = false;  // the clip list's overflow was reported (once per frame record)

  // Empties the command lists (keeping capacity), keeps clip entry 0 only, restarts numbering, disables
  // the view and resets the 3D part. The camera and clear colour stay.
  void reset();

  // Defined here: batch readers push one sprite per item.
  void push_sprite(uint32_t texture_index, uint32_t texture_generation, float x, float y, float w, float h,
                   const SpriteParams& params) {
    SpriteCmd& c = sprites.emplace_back();
    c.texture = {texture_index, texture_generation};
    c.dest = {x, y, w, h};
    c.uv_origin = params.uv_origin;
    c.uv_size = params.uv_size;
    c.pivot = params.pivot;
    c.tint = params.tint;
    c.rotation = params.rotation;
    c.seq = ++seq;
    c.layer = params.layer;
    c.clip = current_clip;
    c.transformed = params.transformed;
    c.additive = params.additive;
  }
  // Room for `more` sprites beyond the list's length, growing by doubling (a caller about to push a known
  // number of sprites one by one).
  void reserve_sprites(size_t more);
  // Each command in order takes the next sequence number and, when its clip is 0, the current clip.
  void append_sprites(std::span<const SpriteCmd> run);
  void push_ui_quad(std::span<const UiQuadCmd> run);
  void push_ui_shadow(std::span<const UiShadowCmd> run);
  // A filled disc as a fan of 32 thin sprites from the centre to the rim; nothing when radius <= 0.
  void push_circle(float cx, float cy, Rgba8 tint, int16_t layer, uint8_t transformed, float radius);

  // Appends the rectangle and makes it current. Once the list holds 65536 entries no more are added:
  // the last entry becomes current (logged once per frame record).
  void push_clip(const ClipRect& rect);
  void clear_clip() { current_clip = 0; }

  void set_camera2d(const Camera2D& c) { camera = c; }
  void set_clear_color(const Rgba& c) { clear_color = c; }

  size_t sprite_count() const { return sprites.size(); }
};

}  // namespace quarlo::render
