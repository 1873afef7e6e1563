// input_names.cpp: the three name tables, searched in order: keys, gamepad inputs, wheel directions.
// Order matters: the first entry of a key code is its reported name.
#include "ns/input/input_names.h"

#include <algorithm>
#include <array>

namespace quarlo::script {
namespace {

using input::GamepadInput;
using input::InputId;

struct KeyName {
  std::string_view name;
  uint16_t code;  // USB HID usage
};

constexpr KeyName kKeys[] = {
    {"a", 0x04}, {"b", 0x05}, {"c", 0x06}, {"d", 0x07}, {"e", 0x08}, {"f", 0x09}, {"g", 0x0A},
    {"h", 0x0B}, {"i", 0x0C}, {"j", 0x0D}, {"k", 0x0E}, {"l", 0x0F}, {"m", 0x10}, {"n", 0x11},
    {"o", 0x12}, {"p", 0x13}, {"q", 0x14}, {"r", 0x15}, {"s", 0x16}, {"t", 0x17}, {"u", 0x18},
    {"v", 0x19}, {"w", 0x1A}, {"x", 0x1B}, {"y", 0x1C}, {"z", 0x1D},
    {"0", 0x27}, {"1", 0x1E}, {"2", 0x1F}, {"3", 0x20}, {"4", 0x21}, {"5", 0x22}, {"6", 0x23},
    {"7", 0x24}, {"8", 0x25}, {"9", 0x26},
    {"up", 0x52}, {"down", 0x51}, {"left", 0x50}, {"right", 0x4F},
    {"space", 0x2C}, {"enter", 0x28}, {"escape", 0x29}, {"tab", 0x2B}, {"backspace", 0x2A},
    {"shift", 0xE1}, {"shift", 0xE5}, {"ctrl", 0xE0}, {"ctrl", 0xE4}, {"alt", 0xE2}, {"alt", 0xE6},
    {"lshift", 0xE1}, {"rshift", 0xE5}, {"lctrl", 0xE0}, {"rctrl", 0xE4}, {"lalt", 0xE2}, {"ralt", 0xE6},
    {"f1", 0x3A}, {"f2", 0x3B}, {"f3", 0x3C}, {"f4", 0x3D}, {"f5", 0x3E}, {"f6", 0x3F},
    {"f7", 0x40}, {"f8", 0x41}, {"f9", 0x42}, {"f10", 0x43}, {"f11", 0x44}, {"f12", 0x45},
    {"minus", 0x2D}, {"equals", 0x2E}, {"lbracket", 0x2F}, {"rbracket", 0x30}, {"backslash", 0x31},
    {"semicolon", 0x33}, {"quote", 0x34}, {"comma", 0x36}, {"period", 0x37}, {"slash", 0x38}, {"grave", 0x35},
    {"insert", 0x49}, {"delete", 0x4C}, {"home", 0x4A}, {"end", 0x4D}, {"pageup", 0x4B}, {"pagedown", 0x4E},
    {"capslock", 0x39}, {"numlock", 0x53}, {"scrolllock", 0x47}, {"printscreen", 0x46}, {"pause", 0x48},
    {"kp0", 0x62}, {"kp1", 0x59}, {"kp2", 0x5A}, {"kp3", 0x5B}, {"kp4", 0x5C}, {"kp5", 0x5D},
    {"kp6", 0x5E}, {"kp7", 0x5F}, {"kp8", 0x60}, {"kp9", 0x61},
    {"kp_plus", 0x57}, {"kp_minus", 0x56}, {"kp_multiply", 0x55}, {"kp_divide", 0x54}, {"kp_enter", 0x58},
    {"kp_decimal", 0x63},
    {"plus", 0x57},
    {"mouse1", input::kMouse1}, {"mouse2", input::kMouse2}, {"mouse3", input::kMouse3},
};
static_assert(std::size(kKeys) == 111);

struct PadName {
  std::string_view name;
  GamepadInput input;
};

constexpr PadName kPads[] = {
    {"gamepad_a", GamepadInput::button(0)},           {"gamepad_b", GamepadInput::button(1)},
    {"gamepad_x", GamepadInput::button(2)},           {"gamepad_y", GamepadInput::button(3)},
    {"gamepad_lb", GamepadInput::button(4)},          {"gamepad_rb", GamepadInput::button(5)},
    {"gamepad_lt", GamepadInput::button(6)},          {"gamepad_rt", GamepadInput::button(7)},
    {"gamepad_ls", GamepadInput::button(8)},          {"gamepad_rs", GamepadInput::button(9)},
    {"gamepad_dpad_up", GamepadInput::button(10)},    {"gamepad_dpad_down", GamepadInput::button(11)},
    {"gamepad_dpad_left", GamepadInput::button(12)},  {"gamepad_dpad_right", GamepadInput::button(13)},
    {"gamepad_start", GamepadInput::button(14)},      {"gamepad_select", GamepadInput::button(15)},
    {"gamepad_left_x-", GamepadInput::axis(0, false)},  {"gamepad_left_x+", GamepadInput::axis(0, true)},
    {"gamepad_left_y-", GamepadInput::axis(1, false)},  {"gamepad_left_y+", GamepadInput::axis(1, true)},
    {"gamepad_right_x-", GamepadInput::axis(2, false)}, {"gamepad_right_x+", GamepadInput::axis(2, true)},
    {"gamepad_right_y-", GamepadInput::axis(3, false)}, {"gamepad_right_y+", GamepadInput::axis(3, true)},
};
static_assert(std::size(kPads) == 24);

constexpr std::array<std::string_view, 2> kWheel = {"wheel_up", "wheel_down"};

constexpr std::array<std::string_view, 4> kAxes = {"gamepad_left_x", "gamepad_left_y", "gamepad_right_x",
                                                   "gamepad_right_y"};

}  // namespace

std::span<const std::string_view> input_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    auto add = [&](std::string_view name) {
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    };
    for (const KeyName& k : kKeys) add(k.name);
    for (const PadName& p : kPads) add(p.name);
    for (std::string_view w : kWheel) add(w);
    return out;
  }();
  return names;
}

std::vector<InputId> lookup_input_name(std::string_view name) {
  std::vector<InputId> found;
  for (const KeyName& k : kKeys) {
    if (k.name == name) found.push_back(input::key_input(k.code));
  }
  for (const PadName& p : kPads) {
    if (p.name == name) found.push_back(input::gamepad_input(p.input));
  }
  for (size_t d = 0; d < kWheel.size(); ++d) {
    if (kWheel[d] == name) found.push_back(input::wheel_input(static_cast<input::WheelDirection>(d)));
  }
  return found;
}

std::string_view key_code_name(uint16_t key_code) {
  for (const KeyName& k : kKeys) {
    if (k.code == key_code) return k.name;
  }
  return "unknown";
}

std::string_view input_id_name(InputId id) {
  switch (input::input_kind(id)) {
    case static_cast<uint8_t>(input::InputKind::Key): return key_code_name(input::input_key_code(id));
    case static_cast<uint8_t>(input::InputKind::Gamepad):
      for (const PadName& p : kPads) {
        if (p.input == input::input_gamepad(id)) return p.name;
      }
      return "unknown";
    default: return kWheel[input::input_wheel(id) == input::WheelDirection::Down ? 1 : 0];
  }
}

std::string_view gamepad_button_name(uint8_t button) {
  return button < input::kGamepadButtons ? kPads[button].name : std::string_view("unknown");
}

std::string_view gamepad_axis_name(uint8_t axis) { return axis < kAxes.size() ? kAxes[axis] : std::string_view("unknown"); }

}  // namespace quarlo::script
