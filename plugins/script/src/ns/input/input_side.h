// input_side.h: the script's input state inside the ScriptState: the InputState with its navigation
// filter, the action names, the pointers and the last-used device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ns/input/nav_filter.h"
#include "quarlo/input/input_state.h"
#include "quarlo/math/vector_math.h"
#include "quarlo/render/rects.h"
#include "quarlo/render/view_transform.h"

namespace quarlo::script {

enum class Device : uint8_t { Keyboard = 0, Mouse = 1, Gamepad = 2, Touch = 3 };
// "keyboard", "mouse", "gamepad", "touch".
std::string_view device_kind_name(Device d);

// The device used last, switched by presses and by clear movement; a slowly creeping mouse is measured
// from where it was first seen.
struct DeviceTracker {
  std::optional<math::Vec2> mouse_anchor;  // logical units
  bool switched = false;                   // the device changed since the last take_switch
  Device device = Device::Keyboard;

  void switch_to(Device d);
  void on_mouse_press(math::Vec2 p);
  void on_mouse_move(math::Vec2 p);   // switches once the mouse is more than 4 units from its anchor
  void on_stick(float value);          // switches for |value| > 0.15
  std::optional<Device> take_switch();
};

struct PointerEntry {
  uint64_t id = 0;      // 0 the mouse, else a touch id
  float x = 0, y = 0;   // logical units of the world view
  math::Vec2 pixels{0, 0};  // where it was reported, in the surface's pixels
  bool down = false;
  bool is_mouse = false;
  bool lifted = false;  // a touch not in contact since the last frame start; removed at the next
};

struct PointerState {
  math::Vec2 pos{0, 0};       // the pointer that reported last, logical units
  std::optional<math::Vec2> pixels;  // the same in the surface's pixels; none before any report
  uint64_t id = 0;
  bool primary_down = false;  // "mouse1" or a touch contact held
  std::vector<PointerEntry> list;  // every pointer known, in order of first appearance
};

// Action name -> id. Created with the seven UI actions as 1..7; ids are never removed or reused.
class ActionNames {
 public:
  ActionNames();
  // The name's id, created as (names so far) + 1 when absent.
  input::ActionId id_for(std::string_view name);
  std::optional<input::ActionId> find(std::string_view name) const;

 private:
  std::unordered_map<std::string, input::ActionId> ids_;
};

// What the input namespace asks of the UI's last frame, kept by the UI at the end of its frame.
// Without a UI every answer is false.
struct UiInputView {
  bool navigation_active = false;          // the UI's focus navigation is on
  bool typing = false;                     // a text box has the focus: the keys it takes are its own
  bool confirm_taken = false;              // a widget that activates has the focus: confirm's inputs are its
  bool modal_open = false;                 // a modal is open: it holds every input
  bool pointer_held = false;               // an overlay is open or a widget holds the pointer's press
  std::vector<render::RectF> input_areas;  // elements that take input, UI logical units
  std::vector<render::RectF> wheel_areas;  // scroll areas that take the wheel, UI logical units

  bool pointer_over_ui(math::Vec2 ui_point) const;
  bool wheel_taken_at(math::Vec2 ui_point) const;
};

struct InputSide {
  input::InputState state;
  NavFilter nav;
  DeviceTracker device;
  PointerState pointer;
  UiInputView ui;
  std::shared_ptr<ActionNames> names;  // set by the input namespace's registration
  int ui_pressed_ref = 0;              // registry references of the UI's two unfiltered action queries
  int ui_down_ref = 0;                 //   (pressed, down); 0 before the registration
  bool edges_spent = false;  // Game.ui runs a second time this frame: what went down or up was seen already
};

// Finds or appends the pointer's entry (mouse when `device` is 0) and applies the record's phase: only
// the primary button moves the mouse entry's down flag, a touch's contact always does.
void update_pointer_list(std::vector<PointerEntry>& list, uint64_t id, uint8_t device, uint8_t phase, uint8_t button,
                         math::Vec2 pos, math::Vec2 pixels);
// After the surface changed size: every pointer that reported stands where its surface pixels now lie
// in the world view (`world`, without a valid scale: the pixels themselves), though none has moved.
void remap_pointers(PointerState& pointer, const render::ViewTransform& world);
// Frame start: drops lifted touches, then marks every touch not in contact as lifted.
void age_pointer_list(std::vector<PointerEntry>& list);

// The input frame start: InputState, then the filter, then the pointer list.
void begin_input_frame(InputSide& in);

}  // namespace quarlo::script
