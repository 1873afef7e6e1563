// prompts.cpp: the prompt tables. Names are compared byte for byte; a name no table knows shows in
// upper case, made for each prompt and never stored, so prompts for ever-changing names cost no memory.
#include "ns/ui/prompts.h"

#include "ns/input/input_names.h"
#include "quarlo/ui_components/shared/upper_case.h"

namespace quarlo::script {
namespace {

using ui::KeyLabel;
using ui::ScriptIcon;

// Both strings are literals, so the views and caps made from them stay valid for the whole run.
// The prefix table uses the same row, with `name` as the start of a name.
struct TextRow {
  const char* name;
  const char* cap;
};

// ORDER: the keycap texts by name; a name is found by scanning.
constexpr TextRow kKeycapTexts[] = {
    {"minus", "-"},       {"kp_minus", "-"},       {"equals", "="},          {"plus", "+"},
    {"kp_plus", "+"},     {"lbracket", "["},       {"rbracket", "]"},        {"backslash", "\\"},
    {"semicolon", ";"},   {"quote", "'"},          {"comma", ","},           {"period", "."},
    {"kp_decimal", "."},  {"slash", "/"},          {"kp_divide", "/"},       {"grave", "`"},
    {"kp_multiply", "*"}, {"kp_enter", "Enter"},   {"kp0", "0"},             {"kp1", "1"},
    {"kp2", "2"},         {"kp3", "3"},            {"kp4", "4"},             {"kp5", "5"},
    {"kp6", "6"},         {"kp7", "7"},            {"kp8", "8"},             {"kp9", "9"},
    {"mouse1", "LMB"},    {"mouse2", "RMB"},       {"mouse3", "MMB"},        {"wheel_up", "Wheel up"},
    {"wheel_down", "Wheel down"}, {"gamepad_a", "A"}, {"gamepad_b", "B"},    {"gamepad_x", "X"},
    {"gamepad_y", "Y"},   {"gamepad_lb", "LB"},    {"gamepad_rb", "RB"},     {"gamepad_lt", "LT"},
    {"gamepad_rt", "RT"}, {"gamepad_ls", "LS"},    {"gamepad_rs", "RS"},     {"gamepad_start", "Start"},
    {"gamepad_select", "Select"},
};
// Checked after the exact names.
constexpr TextRow kKeycapPrefixes[] = {
    {"gamepad_dpad_", "D-pad"}, {"gamepad_left_", "LS"}, {"gamepad_right_", "RS"}};

// Pad button names such as gamepad_x are absent on purpose of the lookup: action_prompt passes
// whatever misses here to keyboard_prompt, which finds their caps through keycap_text.
constexpr TextRow kGamepadRows[] = {
    {"navigate", "D-pad"}, {"adjust", "D-pad"}, {"navigate_up", "D-pad"}, {"navigate_down", "D-pad"},
    {"navigate_left", "D-pad"}, {"navigate_right", "D-pad"}, {"confirm", "A"}, {"back", "B"}, {"menu", "Start"}};

// A row matches on either name, so an action and the key it stands for share their caps: "confirm"
// and "enter" both show Enter.
struct KeyboardRow {
  const char* name;
  const char* alias;  // another name for the same row; null none
  KeyLabel first, second;
};
// Marks a row with a single cap; keyboard_prompt recognises it with is_empty and sets the count to
// 1.
constexpr KeyLabel kNone{};

// ORDER: the first row that matches gives the caps.
constexpr KeyboardRow kKeyboardRows[] = {
    {"navigate", nullptr, KeyLabel{ScriptIcon::ArrowUp, {}}, KeyLabel{ScriptIcon::ArrowDown, {}}},
    {"adjust", nullptr, KeyLabel{ScriptIcon::ArrowLeft, {}}, KeyLabel{ScriptIcon::ArrowRight, {}}},
    {"navigate_up", "up", KeyLabel{ScriptIcon::ArrowUp, {}}, kNone},
    {"navigate_down", "down", KeyLabel{ScriptIcon::ArrowDown, {}}, kNone},
    {"navigate_left", "left", KeyLabel{ScriptIcon::ArrowLeft, {}}, kNone},
    {"navigate_right", "right", KeyLabel{ScriptIcon::ArrowRight, {}}, kNone},
    {"confirm", "enter", KeyLabel{ScriptIcon::None, "Enter"}, kNone},
    {"back", "escape", KeyLabel{ScriptIcon::None, "Esc"}, kNone},
    {"menu", "tab", KeyLabel{ScriptIcon::None, "Tab"}, kNone},
    {"space", nullptr, KeyLabel{ScriptIcon::None, "Space"}, kNone},
    {"backspace", nullptr, KeyLabel{ScriptIcon::None, "Bksp"}, kNone},
    {"shift", nullptr, KeyLabel{ScriptIcon::None, "Shift"}, kNone},
    {"ctrl", nullptr, KeyLabel{ScriptIcon::None, "Ctrl"}, kNone},
    {"alt", nullptr, KeyLabel{ScriptIcon::None, "Alt"}, kNone},
};

bool is_empty(const KeyLabel& k) { return k.icon == ScriptIcon::None && k.text.empty(); }

// The text must outlive the prompt, because a cap may view it. Callers pass table text only; a
// name made at run time goes through `upper` instead.
Prompt one_text(std::string_view text) {
  Prompt p;
  p.caps[0] = KeyLabel::of_text(text);
  p.count = 1;
  return p;
}

}  // namespace

// Exact names win over prefixes. "gamepad_ls" is found in the first table, while "gamepad_dpad_up"
// matches only a prefix and gives "D-pad", without its direction. A plain letter such as "a" gives
// none, and keyboard_prompt then shows it in upper case.
std::optional<std::string_view> keycap_text(std::string_view name) {
  for (const TextRow& r : kKeycapTexts) {
    if (name == r.name) return std::string_view(r.cap);
  }
  for (const TextRow& r : kKeycapPrefixes) {
    if (name.starts_with(r.name)) return std::string_view(r.cap);
  }
  return std::nullopt;
}

std::optional<Prompt> gamepad_prompt(std::string_view name) {
  for (const TextRow& r : kGamepadRows) {
    if (name == r.name) return one_text(r.cap);
  }
  return std::nullopt;
}

Prompt keyboard_prompt(std::string_view name) {
  for (const KeyboardRow& r : kKeyboardRows) {
    // The null test comes first because comparing a string_view with a null pointer is undefined.
    if (name != r.name && (r.alias == nullptr || name != r.alias)) continue;
    Prompt p;
    p.caps[0] = r.first;
    p.caps[1] = r.second;
    p.count = is_empty(r.second) ? 1 : 2;
    return p;
  }
  if (std::optional<std::string_view> text = keycap_text(name)) return one_text(*text);
  Prompt p;
  // caps[0] stays empty here and labels() builds the cap from `upper` on request. A cap stored now
  // would view this prompt's string and could dangle once the prompt is copied or moved.
  p.upper = upper_name(name);
  p.count = 1;
  p.upper_cap = true;
  return p;
}

std::string upper_name(std::string_view name) { return ui::upper_case(name); }

// The first binding of the device's kind decides, so the order of the bindings matters. With a pad
// button first and the space key second, a keyboard player sees "Space". Without a fitting binding
// the action's own name is looked up: "confirm" gives "A" on a pad and "Enter" on a keyboard, and
// an unlisted "jump" gives "JUMP" on both. Touch gets a prompt with no caps.
Prompt action_prompt(std::string_view name, Device device, std::span<const input::InputId> bindings) {
  if (device == Device::Touch) return {};
  bool gamepad = device == Device::Gamepad;
  std::string_view shown = name;
  for (input::InputId id : bindings) {
    // Whatever is not a pad input counts for the keyboard side, mouse buttons included.
    bool pad = input::input_kind(id) == static_cast<uint8_t>(input::InputKind::Gamepad);
    if (pad == gamepad) {
      shown = input_id_name(id);
      break;
    }
  }
  if (gamepad) {
    if (std::optional<Prompt> p = gamepad_prompt(shown)) return std::move(*p);
  }
  return keyboard_prompt(shown);
}

// For a text cap the result views the cap's text, which may in turn view the prompt's `upper`, so
// the prompt has to outlive it.
std::string_view prompt_part_name(const ui::KeyLabel& cap) {
  switch (cap.icon) {
    case ScriptIcon::None: return cap.text;
    case ScriptIcon::ArrowUp: return "Up";
    case ScriptIcon::ArrowDown: return "Down";
    case ScriptIcon::ArrowLeft: return "Left";
    case ScriptIcon::ArrowRight: return "Right";
    default: return "icon";
  }
}

// Pass only the caps in use, cut to the prompt's count. An unused second cap has no text but would
// still add its blank, turning "Enter" into "Enter ". No caps give an empty string.
std::string prompt_caption(std::span<const ui::KeyLabel> caps) {
  std::string out;
  for (const ui::KeyLabel& cap : caps) {
    if (!out.empty()) out += ' ';
    out += prompt_part_name(cap);
  }
  return out;
}

}  // namespace quarlo::script
