// input_side.cpp: the last-used device, the pointer list, the action names and the UI's answers.
#include "ns/input/input_side.h"

#include <algorithm>
#include <cmath>

#include "quarlo/input/ui_action.h"

namespace quarlo::script {
namespace {

bool contains(const render::RectF& r, math::Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

bool any_contains(const std::vector<render::RectF>& rects, math::Vec2 p) {
  return std::any_of(rects.begin(), rects.end(), [&](const render::RectF& r) { return contains(r, p); });
}

constexpr float kMouseSwitchDistanceSq = 16.0f;  // more than 4 logical units
constexpr float kStickSwitch = 0.15f;

}  // namespace

std::string_view device_kind_name(Device d) {
  switch (d) {
    case Device::Keyboard: return "keyboard";
    case Device::Mouse: return "mouse";
    case Device::Gamepad: return "gamepad";
    case Device::Touch: return "touch";
  }
  return "keyboard";
}

void DeviceTracker::switch_to(Device d) {
  if (d == device) return;
  device = d;
  switched = true;
}

void DeviceTracker::on_mouse_press(math::Vec2 p) {
  switch_to(Device::Mouse);
  mouse_anchor = p;
}

void DeviceTracker::on_mouse_move(math::Vec2 p) {
  if (device == Device::Mouse) {
    mouse_anchor = p;
    return;
  }
  if (!mouse_anchor) mouse_anchor = p;
  float dx = p.x - mouse_anchor->x, dy = p.y - mouse_anchor->y;
  if (dx * dx + dy * dy > kMouseSwitchDistanceSq) {
    switch_to(Device::Mouse);
    mouse_anchor = p;
  }
}

void DeviceTracker::on_stick(float value) {
  if (std::fabs(value) > kStickSwitch) switch_to(Device::Gamepad);
}

std::optional<Device> DeviceTracker::take_switch() {
  if (!switched) return std::nullopt;
  switched = false;
  return device;
}

void update_pointer_list(std::vector<PointerEntry>& list, uint64_t id, uint8_t device, uint8_t phase, uint8_t button,
                         math::Vec2 pos, math::Vec2 pixels) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PointerEntry& e) { return e.id == id; });
  if (it == list.end()) {
    list.push_back(PointerEntry{id, pos.x, pos.y, pixels, false, device == 0, false});
    it = list.end() - 1;
  }
  it->x = pos.x;
  it->y = pos.y;
  it->pixels = pixels;
  bool counts = button == 1 || !it->is_mouse;
  if (phase == 0 && counts) {
    it->down = true;
    it->lifted = false;
  } else if (phase == 2 && counts) {
    it->down = false;
  } else if (phase == 3) {
    it->down = false;
  }
}

void remap_pointers(PointerState& pointer, const render::ViewTransform& world) {
  auto in_view = [&](math::Vec2 p) { return world.valid_scale() ? world.to_logical(p) : p; };
  if (pointer.pixels) pointer.pos = in_view(*pointer.pixels);
  for (PointerEntry& e : pointer.list) {
    math::Vec2 p = in_view(e.pixels);
    e.x = p.x;
    e.y = p.y;
  }
}

void age_pointer_list(std::vector<PointerEntry>& list) {
  std::erase_if(list, [](const PointerEntry& e) { return !e.is_mouse && !e.down && e.lifted; });
  for (PointerEntry& e : list) {
    if (!e.is_mouse && !e.down) e.lifted = true;
  }
}

ActionNames::ActionNames() {
  for (int a = 0; a < input::kUiActionCount; ++a) id_for(input::ui_action_name(static_cast<input::UiAction>(a)));
}

input::ActionId ActionNames::id_for(std::string_view name) {
  if (auto found = find(name)) return *found;
  auto id = static_cast<input::ActionId>(ids_.size() + 1);
  ids_.emplace(std::string(name), id);
  return id;
}

std::optional<input::ActionId> ActionNames::find(std::string_view name) const {
  auto it = ids_.find(std::string(name));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

bool UiInputView::pointer_over_ui(math::Vec2 ui_point) const { return pointer_held || any_contains(input_areas, ui_point); }

bool UiInputView::wheel_taken_at(math::Vec2 ui_point) const { return any_contains(wheel_areas, ui_point); }

void begin_input_frame(InputSide& in) {
  in.state.begin_frame();
  in.nav.begin_frame();
  age_pointer_list(in.pointer.list);
}

}  // namespace quarlo::script
