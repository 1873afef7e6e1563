// Draw lists and the draw calls. A command is a fixed-size record; a text command names its text by
// offset and length in its list's one text buffer, so lists hold no owned strings and both buffers are
// reused from frame to frame.
#include "quarlo/ui_core/draw_list.h"

#include <type_traits>

#include "quarlo/core/check.h"
#include "quarlo/core/utf8.h"
#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {

static_assert(std::is_trivially_copyable_v<DrawCmd>, "a draw command owns nothing");

namespace {

// Written in place: a rect built on the stack and copied into the list costs more than the rest of a
// labelled item together.
void write_rect(DrawCmd& cmd, const Rect& rect, Color color, const Radii& radii, Color border_color,
                float border_width) {
  cmd.tag = DrawTag::Rect;
  cmd.rect.rect = rect;
  cmd.rect.color = color;
  cmd.rect.radii = radii;
  cmd.rect.border_color = border_color;
  cmd.rect.border_width = border_width;
}

}  // namespace

DrawCmd rect_command(const Rect& rect, Color color, const Radii& radii, Color border_color, float border_width) {
  DrawCmd cmd;
  write_rect(cmd, rect, color, radii, border_color, border_width);
  return cmd;
}

DrawCmd shadow_command(const Rect& rect, Color color, const Radii& radii, Vec2 offset, float blur) {
  DrawCmd cmd;
  cmd.tag = DrawTag::Shadow;
  cmd.shadow = ShadowCmd{rect, radii, offset, color, blur};
  return cmd;
}

DrawCmd line_command(Vec2 from, Vec2 to, float width, Color color) {
  DrawCmd cmd;
  cmd.tag = DrawTag::Line;
  cmd.line = LineCmd{from, to, width, color};
  return cmd;
}

DrawCmd image_command(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint, float rotation) {
  DrawCmd cmd;
  cmd.tag = DrawTag::Image;
  cmd.image = ImageCmd{rect, uv_min, uv_max, texture, tint, rotation};
  return cmd;
}

void DrawList::clear() {
  commands.clear();
  text.clear();
}

std::string_view DrawList::text_of(const DrawCmd& cmd) const {
  QUARLO_CHECK(cmd.tag == DrawTag::Text, "ui_core: text_of on a command that is not text");
  QUARLO_CHECK(uint64_t(cmd.text.start) + cmd.text.len <= text.size(),
               "ui_core: text command outside its list's text buffer");
  std::string_view s(text.data() + cmd.text.start, cmd.text.len);
  return utf8::valid(s) ? s : std::string_view();
}

DrawList& UiContext::current_draw_list() {
  if (top_depth > 0) return top_list;
  return overlay_depth > 0 ? overlay_list : base_list;
}

void UiContext::begin_topmost() { ++top_depth; }

void UiContext::end_topmost() {
  QUARLO_CHECK(top_depth > 0, "ui_core: end_topmost without begin_topmost");
  --top_depth;
}

void UiContext::fill_rect(const Rect& rect, Color color, float radius) {
  write_rect(current_draw_list().commands.emplace_back(), rect, color, {radius, radius, radius, radius}, 0, 0);
}

void UiContext::draw_rect_stroke(const Rect& rect, Color color, const Radii& radii, Color border_color,
                                 float border_width) {
  write_rect(current_draw_list().commands.emplace_back(), rect, color, radii, border_color, border_width);
}

void UiContext::draw_shadow(const Rect& rect, Color color, const Radii& radii, Vec2 offset, float blur) {
  push_command(shadow_command(rect, color, radii, offset, blur));
}

void UiContext::draw_text(Vec2 pos, std::string_view text, Color color, uint32_t font, float size) {
  if (text.empty()) return;
  DrawList& list = current_draw_list();
  DrawCmd& cmd = list.commands.emplace_back();
  cmd.tag = DrawTag::Text;
  cmd.text = TextCmd{pos, font, size, color, uint32_t(list.text.size()), uint32_t(text.size())};
  list.text += text;
}

void UiContext::draw_label(Vec2 pos, std::string_view text, Color color, float size) {
  draw_text(pos, text, color, style.text_font, size > 0 ? size : style.text_size);
}

void UiContext::draw_path(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint, float rotation) {
  push_command(image_command(rect, texture, uv_min, uv_max, tint, rotation));
}

void UiContext::draw_image(const Rect& rect, uint64_t texture, Vec2 uv_min, Vec2 uv_max, Color tint) {
  draw_path(rect, texture, uv_min, uv_max, tint, 0);
}

void UiContext::push_command(const DrawCmd& command) { current_draw_list().commands.push_back(command); }

}  // namespace quarlo::ui
