// The frame lifecycle. Input is queued between frames and taken whole by begin_frame (the queues are
// swapped with the frame's lists, so both keep their storage); everything a frame builds (lists,
// stacks, draw lists) is cleared, never freed. What must survive a frame (focus, active, widget
// states, last frame's focus order and overlay rects) stays in the context.
//
// Typed characters and key records arrive in two queues; each character remembers how many key
// records came before it, so a text field can apply both in arrival order.
#include "quarlo/ui_core/ui_context.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "char_steps.h"
#include "quarlo/core/check.h"

namespace quarlo::ui {
namespace {

constexpr uint16_t kKeyTab = 0x2B;
constexpr uint64_t kStateLifetime = 240;  // frames; expiry runs on every multiple of it

// Appends the commands of `parts` to `base`; their texts lie in `text`, which goes to the end of the
// base's buffer.
void append_commands(DrawList& base, const std::string& text, std::initializer_list<const std::vector<DrawCmd>*> parts) {
  const auto shift = uint32_t(base.text.size());
  base.text += text;
  for (const std::vector<DrawCmd>* part : parts) {
    for (DrawCmd cmd : *part) {
      if (cmd.tag == DrawTag::Text) cmd.text.start += shift;
      base.commands.push_back(cmd);
    }
  }
}

}  // namespace

UiContext::UiContext() : text_measure(std::make_unique<EstimateTextMeasure>()) {}

// ---------------------------------------------------------------------------------------------------
// Frame lifecycle

void UiContext::begin_frame(float frame_dt, Vec2 frame_screen) {
  QUARLO_CHECK(!in_frame, "ui_core: begin_frame inside an open frame");
  in_frame = true;
  frame += 1;
  time += double(frame_dt);
  dt = frame_dt;
  screen = frame_screen;
  hot = 0;
  active_called = 0;
  wheel_used = false;
  // Last frame's overlays first: Tab, taken with the keys, moves only among the stops they let keys reach.
  std::swap(overlay_rects, prev_overlay_rects);
  overlay_rects.clear();
  std::swap(overlay_keys, prev_overlay_keys);
  overlay_keys.clear();
  take_pointer_input();
  take_key_input();  // Tab moves focus here, over last frame's order
  if (pointer.cancelled) active = 0;
  repaint = false;
  wake_in.reset();
  overlay_depth = 0;
  open_overlays.clear();
  overlay_marks.clear();
  base_list.clear();
  overlay_list.clear();
  lifted.clear();
  top_list.clear();
  top_depth = 0;
  focus_order.clear();
  focus_layers.clear();
  const Rect screen_rect{{0, 0}, screen};
  clips.clear();
  clips.push_back(screen_rect);
  layouts.clear();
  layouts.push_back(LayoutEntry{screen_rect, nullptr, 0, 0, style.spacing});
}

const DrawList& UiContext::end_frame() {
  QUARLO_CHECK(in_frame, "ui_core: end_frame without begin_frame");
  QUARLO_CHECK(layouts.size() == 1, "ui_core: layout stack unbalanced");
  // An overlay left open holds the screen clip it pushed; it is reported as the open overlay it is.
  QUARLO_CHECK(clips.size() == 1 + overlay_depth, "ui_core: scissor stack unbalanced");
  QUARLO_CHECK(id_stack.empty(), "ui_core: unbalanced push_id/pop_id");
  QUARLO_CHECK(overlay_depth == 0, "ui_core: unbalanced overlay_begin/overlay_end");
  QUARLO_CHECK(top_depth == 0, "ui_core: unbalanced begin_topmost/end_topmost");
  if (pointer.pressed && hot == 0 && active == 0) set_focus(0);  // a press on no element
  // An element that stopped being called while it held the pointer would freeze every other element:
  // with the button up, nothing is left to release it.
  if (active != 0 && !pointer.down && active_called != active) active = 0;
  std::swap(focus_order, prev_focus_order);
  std::swap(focus_layers, prev_focus_layers);
  if (frame % kStateLifetime == 0) {
    std::erase_if(widget_states, [&](const auto& kv) { return kv.second.frame + kStateLifetime < frame; });
  }
  // The overlay commands, then those lifted from overlays opened inside overlays, then the topmost.
  if (!overlay_list.commands.empty() || !lifted.empty()) {
    append_commands(base_list, overlay_list.text, {&overlay_list.commands, &lifted});
    overlay_list.clear();
    lifted.clear();
    repaint = true;  // while overlays are drawn, the next frame blocks what lies beneath them
  }
  if (!top_list.commands.empty()) {
    append_commands(base_list, top_list.text, {&top_list.commands});
    top_list.clear();
  }
  in_frame = false;
  return base_list;
}

// ---------------------------------------------------------------------------------------------------
// Input

void UiContext::push_key(const UiKeyEvent& event) { pending_keys.push_back(event); }

void UiContext::push_text(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    CharAt c = char_at(text, at);
    pending_chars.push_back(c.code);
    pending_char_keys.push_back(uint32_t(pending_keys.size()));
    at += c.len;
  }
}

void UiContext::push_pointer(const UiPointerEvent& event) { pending_pointer.push_back(event); }

// Touch ownership: a touch takes the pointer only by going down while no touch owns it; from then on
// only that contact's records count, until it goes up or is cancelled.
void UiContext::take_pointer_input() {
  pointer.pressed = pointer.released = pointer.cancelled = false;
  pointer.wheel = {0, 0};
  pointer.prev_pos = pointer.pos;
  for (const UiPointerEvent& e : pending_pointer) {
    if (e.touch && pointer.touch_id == 0) {
      if (e.phase != PointerPhase::Down) continue;
      pointer.touch_id = e.id;
    } else if (e.touch ? e.id != pointer.touch_id : pointer.touch_id != 0) {
      continue;
    }
    switch (e.phase) {
      case PointerPhase::Down:
        if (e.button == 1) {
          pointer.pos = pointer.press_pos = e.pos;
          pointer.down = pointer.pressed = true;
        }
        break;
      case PointerPhase::Move: pointer.pos = e.pos; break;
      case PointerPhase::Up:
        if (e.button == 1) {
          pointer.pos = e.pos;
          pointer.down = false;
          pointer.released = true;
          if (e.touch) pointer.touch_id = 0;
        }
        break;
      case PointerPhase::Cancel:
        pointer.cancelled = true;
        pointer.down = false;
        pointer.touch_id = 0;
        break;
      case PointerPhase::Wheel:
        pointer.pos = e.pos;
        pointer.wheel.x += e.wheel.x;
        pointer.wheel.y += e.wheel.y;
        break;
      default: break;
    }
  }
  pending_pointer.clear();
}

void UiContext::take_key_input() {
  keys.clear();
  chars.clear();
  char_keys.clear();
  std::swap(keys, pending_keys);
  std::swap(chars, pending_chars);
  std::swap(char_keys, pending_char_keys);
  for (const UiKeyEvent& k : keys) {
    if (k.pressed && k.code == kKeyTab) focus_step(k.mods & kModShift ? -1 : 1);
  }
}

bool UiContext::key_pressed(uint16_t code, bool allow_repeat) const {
  return std::any_of(keys.begin(), keys.end(),
                     [&](const UiKeyEvent& k) { return k.code == code && k.pressed && (allow_repeat || !k.repeat); });
}

// The records stay, as releases, so the typed characters keep their places among them.
void UiContext::spend_key(uint16_t code) {
  for (UiKeyEvent& k : keys) {
    if (k.code == code) k.pressed = false;
  }
}

UiFrameInput UiContext::take_frame_input() {
  return UiFrameInput{pointer, std::exchange(keys, {}), std::exchange(chars, {}), std::exchange(char_keys, {})};
}

void UiContext::restore_frame_input(UiFrameInput&& input) {
  pointer = input.pointer;
  keys = std::move(input.keys);
  chars = std::move(input.chars);
  char_keys = std::move(input.char_keys);
}

// ---------------------------------------------------------------------------------------------------
// Text measuring, widget state, repaint

void UiContext::set_text_measure(std::unique_ptr<TextMeasure> measure) {
  text_measure = measure ? std::move(measure) : std::make_unique<EstimateTextMeasure>();
}

Vec2 UiContext::measure_text(std::string_view text, float size) {
  if (!(size > 0)) size = style.text_size;
  return text_measure->measure(style.text_font, text, size);
}

WidgetState& UiContext::widget_state(uint64_t id) {
  WidgetState& s = widget_states[id];
  s.frame = frame;
  return s;
}

void UiContext::request_repaint() { repaint = true; }

void UiContext::request_repaint_in(float seconds) {
  if (!(seconds > 0)) {
    request_repaint();
  } else if (!wake_in || seconds < *wake_in) {
    wake_in = seconds;
  }
}

std::optional<float> UiContext::next_wake() const {
  if (repaint) return 0.0f;
  return wake_in;
}

size_t UiContext::draw_list_len(bool overlay) const {
  return (overlay ? overlay_list : base_list).commands.size();
}

void UiContext::insert_command(bool overlay, size_t index, const DrawCmd& command) {
  std::vector<DrawCmd>& list = (overlay ? overlay_list : base_list).commands;
  list.insert(list.begin() + std::ptrdiff_t(std::min(index, list.size())), command);
}

}  // namespace quarlo::ui
