// The single-line text field. It edits the caller's buffer in place and keeps its caret and selection
// anchor (byte offsets) in the element's widget state, clamped to the length every frame. Edits work
// on whole characters, stepping over an ill-formed sequence one byte at a time, so a valid text stays
// valid. The text is drawn (and measured) only when the whole buffer is valid UTF-8; otherwise the
// field shows no text and every prefix measures 0.
//
// With text events on, the frame's characters and key records are applied in the order they arrived
// ("a", Backspace, "b" leaves "b"). Once the field loses the focus (Escape), the rest of the frame's
// input is not applied.
#include "quarlo/ui_core/text_field.h"

#include <algorithm>
#include <cstring>

#include "char_steps.h"
#include "quarlo/core/utf8.h"
#include "quarlo/ui_core/ui_context.h"

namespace quarlo::ui {
namespace {

enum : uint16_t {
  kKeyA = 0x04,
  kKeyEnter = 0x28,
  kKeyEscape = 0x29,
  kKeyBackspace = 0x2A,
  kKeyHome = 0x4A,
  kKeyDelete = 0x4C,
  kKeyEnd = 0x4D,
  kKeyRight = 0x4F,
  kKeyLeft = 0x50,
  kKeyPadEnter = 0x58,
};

// The caller's buffer with the field's caret and anchor while one frame edits it.
struct Editor {
  std::span<uint8_t> buffer;
  uint64_t len;
  uint64_t caret;
  uint64_t anchor;

  std::string_view text() const { return {reinterpret_cast<const char*>(buffer.data()), size_t(len)}; }
  uint64_t sel_start() const { return std::min(caret, anchor); }
  uint64_t sel_end() const { return std::max(caret, anchor); }

  void delete_range(uint64_t s, uint64_t e) {
    std::memmove(buffer.data() + s, buffer.data() + e, len - e);
    len -= e - s;
    caret = anchor = s;
  }

  // Replaces the selection with `c`; refused (nothing changes) when the result would not fit.
  bool insert_char(uint32_t c) {
    uint8_t bytes[4];
    const size_t n = encode_char(c, bytes);
    if (len - (sel_end() - sel_start()) + n > buffer.size()) return false;
    if (caret != anchor) delete_range(sel_start(), sel_end());
    std::memmove(buffer.data() + caret + n, buffer.data() + caret, len - caret);
    std::memcpy(buffer.data() + caret, bytes, n);
    len += n;
    caret += n;
    anchor = caret;
    return true;
  }

  // Backspace (before) and Delete (after): the selection, else one character.
  bool erase(bool before) {
    if (caret != anchor) {
      delete_range(sel_start(), sel_end());
    } else if (before && caret > 0) {
      delete_range(prev_char(text(), caret), caret);
    } else if (!before && caret < len) {
      delete_range(caret, next_char(text(), caret));
    } else {
      return false;
    }
    return true;
  }

  // Home, End, Left and Right: without Shift the anchor follows, and an arrow first collapses a
  // selection to its near end.
  void move(uint16_t code, bool shift) {
    const bool collapse = caret != anchor && !shift;
    switch (code) {
      case kKeyHome: caret = 0; break;
      case kKeyEnd: caret = len; break;
      case kKeyRight:
        if (collapse) {
          caret = sel_end();
        } else if (caret < len) {
          caret = next_char(text(), caret);
        }
        break;
      default:
        if (collapse) {
          caret = sel_start();
        } else if (caret > 0) {
          caret = prev_char(text(), caret);
        }
        break;
    }
    if (!shift) anchor = caret;
  }
};

bool printable(uint32_t c) { return c > 31 && c != 127 && is_scalar(c); }

struct FieldText {
  UiContext& ctx;
  std::string_view text;
  bool shown;  // the whole buffer is valid UTF-8

  float width_to(uint64_t end) const { return shown ? ctx.measure_text(text.substr(0, end), 0).x : 0; }

  // The character boundary nearest to `x` (measured from the text origin).
  uint64_t caret_from_x(float x) const {
    if (x <= 0) return 0;
    float prev = 0;
    for (size_t d = 0; d < text.size();) {
      const size_t c = next_char(text, d);
      const float w = width_to(c);
      if (x < (prev + w) * 0.5f) return d;
      prev = w;
      d = c;
    }
    return text.size();
  }
};

FieldText field_text(UiContext& ctx, const Editor& ed) {
  const std::string_view t = ed.text();
  return {ctx, t, utf8::valid(t)};
}

}  // namespace

TextFieldResult text_field_widget(UiContext& ctx, std::string_view label, std::span<uint8_t> buffer, uint64_t& len) {
  const UiStyle& st = ctx.style;
  const uint64_t id = ctx.make_id(label);
  const Rect rect = ctx.allocate_rect({0, st.row_height});
  ctx.add_focus_stop(id);
  const Interaction in = ctx.interact(id, rect);
  len = std::min<uint64_t>(len, buffer.size());
  const Vec2 origin{rect.min.x + st.padding, rect.min.y + (rect.height() - st.text_size) * 0.5f};
  WidgetState& state = ctx.widget_state(id);
  Editor ed{buffer, len, std::min(state.caret, len), std::min(state.anchor, len)};

  const float pointer_x = ctx.pointer.pos.x - origin.x;
  if (in.pressed) {
    ctx.set_focus(id);
    ed.caret = ed.anchor = field_text(ctx, ed).caret_from_x(pointer_x);
  } else if (ctx.active == id && ctx.pointer.down) {
    ed.caret = field_text(ctx, ed).caret_from_x(pointer_x);  // drag selection: the anchor stays
  }

  TextFieldResult out;
  size_t next_char_index = 0;
  auto insert_chars_before = [&](size_t key_index) {
    for (; next_char_index < ctx.chars.size(); ++next_char_index) {
      const bool later = next_char_index < ctx.char_keys.size() && ctx.char_keys[next_char_index] > key_index;
      if (later) break;
      const uint32_t c = ctx.chars[next_char_index];
      if (is_scalar(c) && ed.insert_char(c)) out.changed = true;
    }
  };
  const bool reached = ctx.keys_reach();  // a field beneath a modal takes no key, focused or not
  for (size_t k = 0; k < ctx.keys.size() && reached && ctx.focus == id; ++k) {
    if (ctx.use_text_events) insert_chars_before(k);
    const UiKeyEvent& key = ctx.keys[k];
    if (!key.pressed) continue;
    const bool shift = key.mods & kModShift;
    const bool command = key.mods & (kModControl | kModSuper);
    switch (key.code) {
      case kKeyEnter:
      case kKeyPadEnter: out.submitted = true; break;
      case kKeyEscape: ctx.set_focus(0); break;
      case kKeyBackspace:
      case kKeyDelete: out.changed |= ed.erase(key.code == kKeyBackspace); break;
      case kKeyHome:
      case kKeyEnd:
      case kKeyRight:
      case kKeyLeft: ed.move(key.code, shift); break;
      default:
        if (command && key.code == kKeyA) {
          ed.anchor = 0;
          ed.caret = ed.len;
        } else if (!ctx.use_text_events && !command && printable(key.text) && ed.insert_char(key.text)) {
          out.changed = true;
        }
        break;
    }
  }
  if (ctx.use_text_events && reached && ctx.focus == id) insert_chars_before(ctx.keys.size());
  len = ed.len;
  state.caret = ed.caret;
  state.anchor = ed.anchor;

  const bool focused = ctx.focus == id;
  const FieldText ft = field_text(ctx, ed);
  if (focused) ctx.fill_rect(rect.shrink(-2), st.focus_ring_color, st.radius + 2);
  ctx.fill_rect(rect, in.hovered && ctx.active != id ? st.field_hover_color : st.field_color, st.radius);
  ctx.push_scissor(rect.shrink(2));
  if (focused && ed.caret != ed.anchor) {
    const float x0 = origin.x + ft.width_to(ed.sel_start()), x1 = origin.x + ft.width_to(ed.sel_end());
    ctx.fill_rect({{x0, origin.y}, {x1, origin.y + st.text_size}}, st.selection_color, 0);
  }
  if (ft.shown) ctx.draw_label(origin, ft.text, st.text_color, 0);
  if (focused) {
    const float x = origin.x + ft.width_to(ed.caret);
    const Rect caret{{x, origin.y}, {x + 1.5f, origin.y + st.text_size}};
    ctx.fill_rect(caret, st.caret_color, 0);
    ctx.text_box_id = id;
    ctx.text_box_rect = caret;
  }
  ctx.pop_scissor();
  return out;
}

}  // namespace quarlo::ui
