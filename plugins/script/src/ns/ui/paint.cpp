// paint.cpp: the UI painter. A new layer starts whenever the texture or the clip changes, so runs of
// like commands share a layer and stay mergeable by the renderer's batching.
//
// Text goes in two passes: every text of the list is first placed in the glyph cache (which may grow or
// re-pack the atlas), and only then are glyph quads taken, so all of the paint's glyphs sample the atlas
// as it ends up. The game's own text runs laid out earlier are repaired after the paint (frame.cpp).
#include "paint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "fonts/font_state.h"
#include "quarlo/log/log.h"

namespace quarlo::script::ui_paint {
namespace {

// The highest step above kUiBaseLayer that still fits a signed 16-bit layer: 32767 - 1000 = 31767.
// layer_for stops counting here, so the cast in layer_of cannot wrap to a negative layer and drop
// the UI beneath the game.
constexpr int16_t kMaxLayerStep = std::numeric_limits<int16_t>::max() - kUiBaseLayer;

// The lowest byte fills the first component and the top byte is the alpha, the same order tint_of
// uses; the two must change together or quads and sprites of one colour would differ.
render::Rgba unpack(ui::Color c) {
  return {channel_to_unit(c & 0xFF), channel_to_unit((c >> 8) & 0xFF), channel_to_unit((c >> 16) & 0xFF),
          channel_to_unit((c >> 24) & 0xFF)};
}

render::Rgba8 tint_of(ui::Color c) {
  return {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF), static_cast<uint8_t>((c >> 16) & 0xFF),
          static_cast<uint8_t>((c >> 24) & 0xFF)};
}

float map_x(const PaintView& v, float x) { return x * v.scale + v.offset_x; }
float map_y(const PaintView& v, float y) { return y * v.scale + v.offset_y; }

// Rounds the two edges, not the size, so rectangles that share an edge in UI units still share it
// in pixels. At scale 1.5 and no offset, spans 1..3 and 3..5 become 2..5 and 5..8, with no gap or
// overlap. A rectangle whose max lies before its min gets size 0 instead of a negative one.
render::RectF map_rect(const PaintView& v, const ui::Rect& r) {
  float x0 = round_half_away(map_x(v, r.min.x)), y0 = round_half_away(map_y(v, r.min.y));
  float x1 = round_half_away(map_x(v, r.max.x)), y1 = round_half_away(map_y(v, r.max.y));
  return {x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// Casting a float outside the int32 range is undefined, so the limits are tested first.
// 2147483647.0f is really 2147483648 as a float, hence >= and not >. NaN fails both comparisons
// and needs its own test.
int32_t saturate_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::array<float, 4> scaled_radii(const ui::Radii& r, float scale) {
  return {scaled_nonnegative(r[0], scale), scaled_nonnegative(r[1], scale), scaled_nonnegative(r[2], scale),
          scaled_nonnegative(r[3], scale)};
}

// A width in UI units as whole pixels: 0 stays 0, anything above becomes at least 1.
float whole_pixels(float width, float scale) {
  // A hairline of 0.2 pixels rounds to 0 and is lifted to 1 so it stays visible, while 1.5 becomes
  // 2. The negated test also sends a NaN product to 0.
  float t = scaled_nonnegative(width, scale);
  if (!(t > 0)) return 0;
  return std::max(round_half_away(t), 1.0f);
}

// Must run before layer_of for a command, as it may raise the layer that command takes. Under one
// clip, rect, rect, image, rect get layers 1000, 1000, 1001 and 1002. Quads, shadows and lines
// pass texture 0 and so share a layer while the clip holds. At the top step the layer stays put,
// and the warning is given once because the flag stays set.
void layer_for(Painter& p, uint64_t texture) {
  uint16_t clip = p.frame->current_clip;
  if (p.has_previous && (p.previous_texture != texture || p.previous_clip != clip)) {
    if (p.layer < kMaxLayerStep) {
      ++p.layer;
    } else if (!p.layer_overflow_logged) {
      p.layer_overflow_logged = true;
      QLOG(Warn, "script", "[script] ui paint: too many texture or clip changes in one frame; later UI commands share the top layer");
    }
  }
  // The first command of a paint has nothing to compare with and stays on the base layer; from
  // here on the previous values count.
  p.has_previous = true;
  p.previous_texture = texture;
  p.previous_clip = clip;
}

int16_t layer_of(const Painter& p) { return static_cast<int16_t>(kUiBaseLayer + p.layer); }

// Takes the current layer, so the caller must have called layer_for for the sprite's texture. It
// does not do so itself, since paint_text settles the layer once for a whole run of glyphs.
void paint_sprite(Painter& p, render::SpriteCmd s) {
  s.layer = layer_of(p);
  s.transformed = 1;
  // A zero extent on both axes is widened to the full 0..1 range. Lines rely on this, as they set
  // no texture coordinates.
  if (s.uv_size.x == 0 && s.uv_size.y == 0) s.uv_size = {1, 1};
  p.frame->append_sprites({&s, 1});
  ++p.counts.commands;
}

// The tint starts fully transparent, so every caller has to set one for the sprite to show. The
// zero pivot suits sprites that are not rotated; the slanted line and the image set their own.
render::SpriteCmd blank_sprite() {
  render::SpriteCmd s;
  s.pivot = {0, 0};
  s.tint = {0, 0, 0, 0};
  return s;
}

void paint_rect(Painter& p, const ui::RectCmd& r, const PaintView& v) {
  layer_for(p, 0);
  render::UiQuadCmd q;
  q.bounds = map_rect(v, r.rect);
  q.background = unpack(r.color);
  q.border_color = unpack(r.border_color);
  q.corner_radii = scaled_radii(r.radii, v.scale);
  float b = whole_pixels(r.border_width, v.scale);
  q.border_widths = {b, b, b, b};
  q.layer = layer_of(p);
  p.frame->push_ui_quad({&q, 1});
  ++p.counts.commands;
}

void paint_shadow(Painter& p, const ui::ShadowCmd& s, const PaintView& v) {
  // A shadow with zero alpha leaves before layer_for, so it neither appends a command nor splits a
  // run of like commands.
  if ((s.color >> 24) == 0) return;
  // The offset is added in UI units, before the mapping, so it grows with the scale like the
  // rectangle itself.
  ui::Rect moved{{s.rect.min.x + s.offset.x, s.rect.min.y + s.offset.y},
                 {s.rect.max.x + s.offset.x, s.rect.max.y + s.offset.y}};
  render::UiShadowCmd c;
  c.bounds = map_rect(v, moved);
  c.color = unpack(s.color);
  c.corner_radii = scaled_radii(s.radii, v.scale);
  c.sigma = scaled_nonnegative(s.blur, v.scale);
  layer_for(p, 0);
  c.layer = layer_of(p);
  p.frame->push_ui_shadow({&c, 1});
  ++p.counts.commands;
}

void paint_line(Painter& p, const ui::LineCmd& l, const PaintView& v) {
  layer_for(p, 0);
  float x0 = map_x(v, l.from.x), y0 = map_y(v, l.from.y), x1 = map_x(v, l.to.x), y1 = map_y(v, l.to.y);
  float t = whole_pixels(l.width, v.scale);
  float dx = x1 - x0, dy = y1 - y0;
  float length = std::sqrt(dx * dx + dy * dy);
  // Zero length and NaN both end here, which leaves the atan2 below a real direction to work on.
  if (!(length > 0)) return;
  render::SpriteCmd s = blank_sprite();
  s.tint = tint_of(l.color);
  // Horizontal and vertical lines are snapped to whole pixels to stay crisp and need no rotation.
  // The thickness is centred on the line before rounding: y 10 with thickness 1 starts at
  // round(9.5) = 10 and fills one row. Taking min and max makes the direction of drawing
  // irrelevant.
  if (std::abs(dy) < 0.001f) {
    float a = round_half_away(std::min(x0, x1)), b = round_half_away(std::max(x0, x1));
    s.dest = {a, round_half_away(y0 - t / 2), std::max(b - a, 0.0f), t};
  } else if (std::abs(dx) < 0.001f) {
    float a = round_half_away(std::min(y0, y1)), b = round_half_away(std::max(y0, y1));
    s.dest = {round_half_away(x0 - t / 2), a, t, std::max(b - a, 0.0f)};
  } else {
    // A slanted line is a flat bar starting at the first point and turned about the middle of its
    // left edge, which is that point. From (0,0) to (3,4) in pixels the bar is 5 long and turned
    // by atan2(4, 3), about 0.93 radians. It is not rounded, as that would shift its ends.
    s.dest = {x0, y0 - t / 2, length, t};
    s.pivot = {0, 0.5f};
    s.rotation = std::atan2(dy, dx);
  }
  paint_sprite(p, s);
}

void paint_image(Painter& p, const ui::ImageCmd& im, const PaintView& v) {
  layer_for(p, im.texture);
  render::SpriteCmd s = blank_sprite();
  // The 64-bit texture value holds the handle's index in the upper half and its generation in the
  // lower; paint_text packs the atlas handle the same way for layer_for.
  s.texture = {static_cast<uint32_t>(im.texture >> 32), static_cast<uint32_t>(im.texture & 0xFFFFFFFFu)};
  s.dest = map_rect(v, im.rect);
  s.uv_origin = {im.uv_min.x, im.uv_min.y};
  s.uv_size = {im.uv_max.x - im.uv_min.x, im.uv_max.y - im.uv_min.y};
  // The pivot is the centre, so a rotated image turns in place.
  s.pivot = {0.5f, 0.5f};
  s.tint = tint_of(im.tint);
  s.rotation = im.rotation;
  paint_sprite(p, s);
}

// The text command's font, text and device-pixel origin, or none when it draws nothing.
struct TextPlace {
  uint16_t font = 0;
  std::string_view text;
  float x = 0, y = 0;
};

// Both text passes use this one filter, so a command skipped while placing is also skipped while
// painting. The size test rejects zero, negative, NaN and infinite sizes. The returned text is a
// view obtained from the list, for use while the list is unchanged.
std::optional<TextPlace> text_place(const ui::DrawList& list, const ui::DrawCmd& cmd, const PaintView& v) {
  const ui::TextCmd& t = cmd.text;
  if (!(t.size > 0) || !std::isfinite(t.size)) return std::nullopt;
  std::string_view text = list.text_of(cmd);
  if (text.empty()) return std::nullopt;
  return TextPlace{font_for_bold(t.font != 0), text, map_x(v, t.pos.x), map_y(v, t.pos.y)};
}

void place_texts(FontState& f, const ui::DrawList& list, const PaintView& v) {
  for (const ui::DrawCmd& cmd : list.commands) {
    if (cmd.tag != ui::DrawTag::Text) continue;
    std::optional<TextPlace> t = text_place(list, cmd, v);
    if (!t) continue;
    text::RasterSize rs = f.cache.raster_size(t->font, t->text, cmd.text.size, v.scale);
    (void)f.cache.layout(t->font, rs, t->text, t->x, t->y, true);
  }
}

void paint_text(Painter& p, const ui::DrawList& list, const ui::DrawCmd& cmd, const PaintView& v, const FontState& f,
                TextureHandle atlas) {
  std::optional<TextPlace> t = text_place(list, cmd, v);
  if (!t) return;
  layer_for(p, (static_cast<uint64_t>(atlas.index) << 32) | atlas.generation);
  text::RasterSize rs = f.cache.raster_size_ui(t->font, t->text, cmd.text.size, v.scale);
  // The buffer is shared by all text commands, so the last command's quads have to go first;
  // clearing keeps the storage for reuse.
  p.quads.clear();
  f.cache.layout_run(t->font, rs, t->text, t->x, t->y, true, p.quads);
  for (const text::TextQuad& q : p.quads) {
    render::SpriteCmd s = blank_sprite();
    s.texture = atlas;
    s.dest = {q.x, q.y, q.width, q.height};
    s.uv_origin = {q.u0, q.v0};
    s.uv_size = {q.u1 - q.u0, q.v1 - q.v0};
    s.tint = tint_of(cmd.text.color);
    paint_sprite(p, s);
    // paint_sprite has already counted the sprite as a command, so a text of two quads adds 2 to
    // both counts.
    ++p.counts.glyphs;
  }
}

// The clip goes both to the frame, where it applies to the commands that follow, and to the
// painter's own stack, from which pop_clip restores it.
void push_clip(Painter& p, const ui::ClipCmd& c, const PaintView& v) {
  render::RectF r = map_rect(v, c.rect);
  render::ClipRect clip{saturate_i32(r.x), saturate_i32(r.y), saturate_i32(r.w), saturate_i32(r.h)};
  p.clips.push_back(clip);
  p.frame->push_clip(clip);
}

// Closes a level by issuing the enclosing clip again. With A and then B open, the first pop
// reissues A and the second clears the clip. A pop with nothing open just clears it too.
void pop_clip(Painter& p) {
  if (!p.clips.empty()) p.clips.pop_back();
  if (p.clips.empty()) {
    p.frame->clear_clip();
  } else {
    p.frame->push_clip(p.clips.back());
  }
}

}  // namespace

float channel_to_unit(uint32_t c) { return static_cast<float>(c & 0xFF) / 255.0f; }

// NaN compares false with 0 and so becomes 0 along with negatives. Only v is guarded; the scale is
// used as given.
float scaled_nonnegative(float v, float s) { return (v > 0 ? v : 0.0f) * s; }

float round_half_away(float v) { return std::round(v); }

PaintCounts paint_draw_list(Painter& p, render::RenderFrame& frame, const ui::DrawList& list, PaintView view,
                            FontState* fonts) {
  // The helpers reach the frame through the painter, so this has to be set before the first
  // command.
  p.frame = &frame;
  p.layer = 0;
  p.has_previous = false;
  p.previous_texture = 0;
  p.previous_clip = 0;
  p.clips.clear();
  p.counts = {};
  std::optional<TextureHandle> atlas = fonts ? glyph_atlas_binding(*fonts) : std::nullopt;
  if (atlas) place_texts(*fonts, list, view);
  // Starts from no clip, whatever the frame had before, which matches the empty clip stack.
  frame.clear_clip();
  for (const ui::DrawCmd& cmd : list.commands) {
    switch (cmd.tag) {
      case ui::DrawTag::Rect:
      case ui::DrawTag::RectLinear:
      case ui::DrawTag::RectRadial: paint_rect(p, cmd.rect, view); break;
      case ui::DrawTag::Shadow: paint_shadow(p, cmd.shadow, view); break;
      case ui::DrawTag::Line: paint_line(p, cmd.line, view); break;
      case ui::DrawTag::Image: paint_image(p, cmd.image, view); break;
      case ui::DrawTag::PushClip: push_clip(p, cmd.clip, view); break;
      case ui::DrawTag::PopClip: pop_clip(p); break;
      case ui::DrawTag::Text:
        if (atlas) paint_text(p, list, cmd, view, *fonts, *atlas);
        break;
    }
  }
  // A list that leaves a clip open must not clip what is appended to the frame later.
  frame.clear_clip();
  return p.counts;
}

}  // namespace quarlo::script::ui_paint
