// navigation.cpp: focus stops, held-direction repeats, the text-box rule and directional navigation.
//
// Navigation works on the previous frame's stops (this frame's are still being drawn) and only while a
// menu is on screen: the candidates are the stops of the topmost layer holding a menu, so a modal's
// menu (or a dropdown's open list, a menu of its own) shuts out the base layer. Stops beneath an open
// modal are never candidates, menu or not: keys do not reach them. The move picks the nearest stop whose
// rect lies ahead, weighting twice how far the two lie beside each other (one's centre outside the
// other's span), so stops of unlike widths stacked in rows are walked row by row, a wide row under a
// narrow stop included; a vertical move with nothing ahead wraps within the current menu.
#include <algorithm>
#include <cmath>
#include <span>

#include "ns/ui/ui_state.h"

namespace quarlo::script {
namespace {

// ORDER: the toolkit's arrow keys for kNavUp, kNavDown, kNavLeft, kNavRight.
constexpr std::array<uint16_t, 4> kArrowKeys = {82, 81, 80, 79};
constexpr uint16_t kEscapeKey = 41;

ui::Vec2 centre(const ui::Rect& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }

// How far `to` lies from `from` in the direction (dx, dy): how far its near edge and its far edge are
// ahead of `from`'s, whichever is less. A stop above a button, starting where the button starts, is
// not to the button's right however far its other edge reaches.
float ahead(const ui::Rect& from, const ui::Rect& to, float dx, float dy) {
  float leading = (to.min.x - from.min.x) * dx + (to.min.y - from.min.y) * dy;
  float trailing = (to.max.x - from.max.x) * dx + (to.max.y - from.max.y) * dy;
  return std::min(leading, trailing);
}

// How far the centre of `of` lies outside the span `in` covers across the move (its rows for a
// horizontal move, dx not 0; its columns for a vertical one): 0 within it.
float outside(const ui::Rect& in, const ui::Rect& of, float dx) {
  float lo = dx != 0 ? in.min.y : in.min.x, hi = dx != 0 ? in.max.y : in.max.x;
  float at = dx != 0 ? centre(of).y : centre(of).x;
  return std::max({lo - at, at - hi, 0.0f});
}

// How far two stops lie beside each other across the move: 0 when either one's centre lies within the
// other's span. A narrow stop and a wide row under or over it are in line whichever of the two the
// move starts from, so Down and then Up come back.
float beside(const ui::Rect& a, const ui::Rect& b, float dx) { return std::min(outside(a, b, dx), outside(b, a, dx)); }

}  // namespace

void UiState::repeat_directions(const std::array<bool, 4>& holds, float dt) {
  for (size_t i = 0; i < 4; ++i) {
    float& timer = hold_timers[i];
    if (!holds[i] || actions[i]) {
      timer = 0;
      continue;
    }
    float previous = timer;
    timer += dt;
    bool first = previous < kRepeatDelay && timer >= kRepeatDelay;
    bool later = timer >= kRepeatDelay && previous >= kRepeatDelay &&
                 std::floor((timer - kRepeatDelay) / kRepeatStep) > std::floor((previous - kRepeatDelay) / kRepeatStep);
    if (first || later) actions[i] = true;
  }
}

void UiState::apply_text_box_rule() {
  uint64_t focus = ui->focus;
  bool in_text_box = ui->text_input_state().active ||
                     std::any_of(prev_focus_stops.begin(), prev_focus_stops.end(),
                                 [&](const FocusStop& s) { return s.id == focus && s.text_box; });
  if (!in_text_box) return;
  // A letter bound to a direction types; its arrow key moves. A gamepad types nothing: its up and down
  // move out of the box.
  for (size_t i = 0; i < 4; ++i) {
    bool pad = (i == kNavUp || i == kNavDown) && pad_actions[i];
    actions[i] = actions[i] && (pad || ui->key_pressed(kArrowKeys[i], true));
  }
  // Back, from Escape or a gamepad alike, leaves the box and does nothing else: the overlay around it
  // closes, or the screen pops, on the next. Escape is spent here so no overlay reads it as its own.
  const bool escape = ui->key_pressed(kEscapeKey, false);
  if (actions[kBack] || escape) {
    actions[kBack] = false;
    ui->spend_key(kEscapeKey);
    ui->set_focus(0);
  }
}

void UiState::navigate() {
  float dx = 0, dy = 0;
  size_t dir = 0;
  if (actions[kNavUp]) {
    dy = -1, dir = kNavUp;
  } else if (actions[kNavDown]) {
    dy = 1, dir = kNavDown;
  } else if (actions[kNavLeft]) {
    dx = -1, dir = kNavLeft;
  } else if (actions[kNavRight]) {
    dx = 1, dir = kNavRight;
  } else {
    return;
  }
  // Only stops the keys reach: nothing beneath an open modal moves the focus or takes it.
  const uint64_t floor = ui->key_floor();
  std::optional<uint64_t> top;
  for (const FocusStop& s : prev_focus_stops) {
    if (s.menu != 0 && s.layer >= floor) top = std::max(top.value_or(0), s.depth);
  }
  if (!top) return;  // directional navigation needs a menu on screen
  std::vector<const FocusStop*> candidates;
  for (const FocusStop& s : prev_focus_stops) {
    if (s.depth == *top && s.layer >= floor) candidates.push_back(&s);
  }
  auto current_it = std::find_if(candidates.begin(), candidates.end(), [&](const FocusStop* s) { return s->id == ui->focus; });
  if (current_it == candidates.end()) {
    bool forward = dir == kNavDown || dir == kNavRight;
    ui->set_focus(forward ? candidates.front()->id : candidates.back()->id);
    return;
  }
  const FocusStop& current = **current_it;
  if (dx != 0 && current.adjustable) return;
  ui::Vec2 origin = centre(current.rect);
  const FocusStop* best = nullptr;
  float best_score = 0;
  for (const FocusStop* s : candidates) {
    if (s->id == current.id) continue;
    if (!(ahead(current.rect, s->rect, dx, dy) > 1)) continue;
    ui::Vec2 c = centre(s->rect);
    float along = (c.x - origin.x) * dx + (c.y - origin.y) * dy;
    float score = along + 2 * beside(current.rect, s->rect, dx);
    if (!best || score < best_score) best = s, best_score = score;
  }
  if (best) {
    ui->set_focus(best->id);
    return;
  }
  if (dy == 0 || current.menu == 0) return;
  const FocusStop* wrap = nullptr;
  for (const FocusStop* s : candidates) {
    if (s->menu != current.menu) continue;
    if (dir == kNavUp || !wrap) wrap = s;  // down: the first; up: the last
  }
  if (wrap) ui->set_focus(wrap->id);
}

void UiState::add_focus_stop(uint64_t id, const ui::Rect& rect, bool adjustable) {
  if (is_inert()) return;
  uint64_t menu = current_scope().menu;
  focus_stops.push_back(FocusStop{rect, id, ui->overlay_depth, ui->layer(), menu, adjustable, false});
  if (menu == 0) return;
  if (std::none_of(menus.begin(), menus.end(), [&](const MenuEntry& m) { return m.menu == menu; })) {
    menus.push_back(MenuEntry{menu, id, ui->overlay_depth, ui->layer()});
  }
  bool moved = ui->pointer.pos.x != ui->pointer.prev_pos.x || ui->pointer.pos.y != ui->pointer.prev_pos.y;
  if (ui->hot == id && moved && ui->focus != id) ui->set_focus(id);  // in a menu the pointer moves focus
}

void UiState::focus_layer_entry(const LayerMark& mark) {
  const uint64_t focus = ui->focus;
  for (size_t i = mark.stops; i < focus_stops.size(); ++i) {
    if (focus_stops[i].id == focus) return;
  }
  if (ui->focus_above(ui->layer())) return;
  for (size_t i = mark.menus; i < menus.size(); ++i) {
    if (menus[i].depth == ui->overlay_depth) {
      ui->set_focus(menus[i].entry);
      return;
    }
  }
}

size_t UiState::open_sheet(uint64_t id) {
  auto same = [&](const SheetFocus& s) { return s.sheet == id; };
  auto was = std::find_if(prev_sheets.begin(), prev_sheets.end(), same);
  if (std::none_of(sheets.begin(), sheets.end(), same)) {
    sheets.push_back(SheetFocus{id, was != prev_sheets.end() ? was->saved : ui->focus});
  }
  return ui->focus_order.size();
}

void UiState::close_sheet(size_t first_stop) {
  const auto stops = std::span(ui->focus_order).subspan(std::min(first_stop, ui->focus_order.size()));
  const bool kept = std::find(stops.begin(), stops.end(), ui->focus) != stops.end() || ui->focus_above(ui->layer());
  if (!kept) ui->set_focus(stops.empty() ? 0 : stops[0]);
}

void UiState::autofocus(uint64_t id, bool primary) {
  uint64_t menu = current_scope().menu;
  if (menu == 0 || is_inert()) return;
  // A primary item after the first one still wins over the first item's autofocus of this frame.
  bool taken = ui->focus != 0 && !(primary && ui->focus == autofocused);
  if (taken) return;
  bool first = std::none_of(menus.begin(), menus.end(), [&](const MenuEntry& m) { return m.menu == menu; });
  if (first || primary) ui->set_focus(autofocused = id);
}

void UiState::set_menu_entry(uint64_t id) {
  uint64_t menu = current_scope().menu;
  for (MenuEntry& m : menus) {
    if (m.menu == menu) m.entry = id;
  }
}

void UiState::extend_focus_stop(uint64_t id, const ui::Rect& rect) {
  for (FocusStop& s : focus_stops) {
    if (s.id != id) continue;
    s.rect = {{std::min(s.rect.min.x, rect.min.x), std::min(s.rect.min.y, rect.min.y)},
              {std::max(s.rect.max.x, rect.max.x), std::max(s.rect.max.y, rect.max.y)}};
  }
}

void UiState::mark_text_box(uint64_t id) {
  for (FocusStop& s : focus_stops) {
    if (s.id == id) s.text_box = true;
  }
}

std::optional<ui::Rect> UiState::focused_in_range(size_t start, uint64_t depth) const {
  for (size_t i = start; i < focus_stops.size(); ++i) {
    if (focus_stops[i].id == ui->focus && focus_stops[i].depth == depth) return focus_stops[i].rect;
  }
  return std::nullopt;
}

bool UiState::confirm_activates(uint64_t id) const {
  return confirm_activates_flag && !is_inert() && id == ui->focus && ui->keys_reach();
}

bool UiState::back_pressed() const { return actions[kBack] && !is_inert(); }

bool UiState::back_pops_screen() const { return back_pressed() && !overlay_open && !overlay_was_open; }

ui::Rect UiState::last_item() const {
  if (std::optional<ui::Rect> r = ui->last_item()) return *r;
  return style.last_rect();
}

}  // namespace quarlo::script
