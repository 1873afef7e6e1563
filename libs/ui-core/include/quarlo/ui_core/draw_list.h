// draw_list.h: fixed-size draw commands and the list that holds them with one shared text buffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/ui_core/geometry.h"

namespace quarlo::ui {

// Packed colour: red in the lowest byte, then green, blue, alpha in the highest (0xFF282220 is red 0x20).
using Color = uint32_t;

// Corner radii in order top-left, top-right, bottom-right, bottom-left.
using Radii = std::array<float, 4>;

// Command tags. A rect's tag is its paint kind (0 none, 1 linear gradient, 2 radial gradient).
enum class DrawTag : uint32_t {
  Rect = 0,
  RectLinear = 1,
  RectRadial = 2,
  Shadow = 3,
  Line = 4,
  Image = 5,
  PushClip = 6,
  PopClip = 7,
  Text = 8,
};

struct LinearPaint {
  float angle;  // degrees, measured as in CSS gradients
  Color from;
  Color to;
  float stop_start;  // 0 unless given
  float stop_end;    // 1 unless given
};

struct RadialPaint {
  Vec2 center;  // fraction of the rect's size
  Vec2 radius;  // fraction of the rect's size
  Color inner;
  Color outer;
  float stop_start;
  float stop_end;
};

// Tags 0-2. A gradient is composited over the fill colour and under the border.
struct RectCmd {
  union Paint {
    LinearPaint linear;  // tag 1
    RadialPaint radial;  // tag 2
    Paint() : radial{} {}
  } paint;
  Rect rect;
  Color color;
  Radii radii;
  Color border_color;
  float border_width;  // 0 draws no border
};

struct ShadowCmd {
  Rect rect;  // the shape casting the shadow
  Radii radii;
  Vec2 offset;
  Color color;  // alpha 0 draws nothing
  float blur;   // blur radius
};

struct LineCmd {
  Vec2 from;
  Vec2 to;
  float width;
  Color color;
};

struct ImageCmd {
  Rect rect;
  Vec2 uv_min;
  Vec2 uv_max;
  uint64_t texture;  // resolved by the painter: slot index in the upper 32 bits, generation in the lower
  Color tint;
  float rotation;  // radians, about the rect's centre
};

struct ClipCmd {
  Rect rect;  // already intersected with the enclosing clip
};

struct TextCmd {
  Vec2 pos;  // top-left of the text
  uint32_t font;  // 0 the regular face, any other value the bold face
  float size;
  Color color;
  uint32_t start;  // byte offset in the owning list's text buffer
  uint32_t len;    // byte length
};

// One tagged record of fixed size; the member named by `tag` is the one in use.
struct DrawCmd {
  DrawCmd() : rect{} {}

  DrawTag tag = DrawTag::Rect;
  union {
    RectCmd rect;  // tags 0-2
    ShadowCmd shadow;
    LineCmd line;
    ImageCmd image;
    ClipCmd clip;  // tag 6; tag 7 uses no member
    TextCmd text;
  };
};

DrawCmd rect_command(const Rect& rect, Color color, const Radii& radii, Color border_color, float border_width);
DrawCmd shadow_command(const Rect& rect, Color color, const Radii& radii, Vec2 offset, float blur);
DrawCmd line_command(Vec2 from, Vec2 to, float width, Color color);
DrawCmd image_command(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint, float rotation);

struct DrawList {
  std::vector<DrawCmd> commands;  // in drawing order
  std::string text;               // UTF-8 texts of the text commands, back to back

  // Empties both buffers, keeping their storage.
  void clear();

  // The command's text, or "" when its bytes are not valid UTF-8. The command must be a text command
  // whose range lies inside `text`.
  std::string_view text_of(const DrawCmd& cmd) const;
};

}  // namespace quarlo::ui
