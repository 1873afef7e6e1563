// ui_prompts_tests.cpp: the input prompts as pure tables: caps by device and binding, cap texts and captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ns/input/input_names.h"
#include "ns/ui/prompts.h"

namespace quarlo::script {
namespace {

// The caps as text, icons by their prompt names: "Enter", "Up Down".
std::string shown(const Prompt& p) {
  // labels() fills a two-slot array whatever the count, so the span stops at p.count: one cap for
  // "Enter", none for a touch prompt. The local array keeps the caps alive while the span points
  // at them.
  std::array<ui::KeyLabel, 2> caps = p.labels();
  return prompt_caption(std::span<const ui::KeyLabel>(caps.data(), p.count));
}

// Turns readable names into the ids a game's binding would hold, in the order given. A name may
// stand for several ids, and they are appended together. An unknown name fails the test by its
// text but does not stop the loop.
std::vector<input::InputId> bound(std::initializer_list<const char*> names) {
  std::vector<input::InputId> out;
  for (const char* n : names) {
    std::vector<input::InputId> ids = lookup_input_name(n);
    EXPECT_FALSE(ids.empty()) << n;
    out.insert(out.end(), ids.begin(), ids.end());
  }
  return out;
}

TEST(UiPrompt, CapsFollowTheDeviceAndWhatTheActionIsBoundTo) {
  struct Case {
    const char* name;
    Device device;
    std::vector<input::InputId> bindings;
    const char* caps;
    size_t count;
  };
  // With empty bindings the action's name alone picks the caps. With bindings, those that fit the
  // device's kind win, and a mouse button counts for the keyboard: "mouse1" gives "LMB".
  const Case cases[] = {
      {"confirm", Device::Touch, {}, "", 0},
      {"navigate", Device::Touch, {}, "", 0},
      {"confirm", Device::Keyboard, {}, "Enter", 1},
      {"confirm", Device::Mouse, {}, "Enter", 1},
      {"confirm", Device::Gamepad, {}, "A", 1},
      {"back", Device::Keyboard, {}, "Esc", 1},
      {"back", Device::Gamepad, {}, "B", 1},
      {"menu", Device::Keyboard, {}, "Tab", 1},
      {"menu", Device::Gamepad, {}, "Start", 1},
      {"navigate", Device::Keyboard, {}, "Up Down", 2},
      {"navigate", Device::Gamepad, {}, "D-pad", 1},
      {"adjust", Device::Keyboard, {}, "Left Right", 2},
      // Bound by the game: what it is bound to now, for the device's kind.
      {"restart", Device::Keyboard, bound({"r", "gamepad_x"}), "R", 1},
      {"restart", Device::Gamepad, bound({"r", "gamepad_x"}), "X", 1},
      // Keys only, shown on a pad: the action's own name through both tables.
      {"restart", Device::Gamepad, bound({"r"}), "RESTART", 1},
      {"confirm", Device::Gamepad, bound({"space"}), "A", 1},
      {"zoom", Device::Keyboard, bound({"kp_plus"}), "+", 1},
      {"up", Device::Gamepad, bound({"gamepad_dpad_up"}), "D-pad", 1},
      {"steer", Device::Gamepad, bound({"gamepad_left_x+"}), "LS", 1},
      {"fire", Device::Keyboard, bound({"mouse1"}), "LMB", 1},
      {"f12", Device::Keyboard, {}, "F12", 1},
      {"a", Device::Keyboard, {}, "A", 1},
      {"Enter", Device::Keyboard, {}, "ENTER", 1},
      {"minus", Device::Keyboard, {}, "-", 1},
  };
  for (const Case& c : cases) {
    Prompt p = action_prompt(c.name, c.device, c.bindings);
    // The count is checked apart from the text, since "Up Down" would read the same as one cap
    // with a space in it.
    EXPECT_EQ(p.count, c.count) << c.name << " " << device_kind_name(c.device);
    EXPECT_EQ(shown(p), c.caps) << c.name << " " << device_kind_name(c.device);
  }
}

// nullopt means the table has no text for the name, which leaves the fallback to the caller: "f12"
// has none here, yet action_prompt shows "F12". Matching minds the case, so "kp_plus" gives "+"
// and "KP_PLUS" nothing.
TEST(UiPrompt, KeycapTextsArePrefixRulesAndExactNames) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
  };
  const Case cases[] = {
      {"kp_plus", "+"},          {"gamepad_dpad_up", "D-pad"}, {"gamepad_left_x", "LS"},
      {"gamepad_right_y", "RS"}, {"kp7", "7"},                 {"wheel_down", "Wheel down"},
      {"backslash", "\\"},       {"gamepad_select", "Select"}, {"f12", std::nullopt},
      {"a", std::nullopt},       {"KP_PLUS", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keycap_text(c.name), c.text) << c.name;
  EXPECT_FALSE(gamepad_prompt("restart"));
  EXPECT_EQ(shown(*gamepad_prompt("navigate_left")), "D-pad");
}

TEST(UiPrompt, AnUnknownNameIsItsUpperCaseAndSurvivesCopies) {
  // Upper-casing may lengthen a word: the one letter ß becomes SS, so six letters turn into seven.
  EXPECT_EQ(upper_name("straße"), "STRASSE");
  Prompt p = keyboard_prompt("jump");
  // "JUMP" is built at run time, so the copy must keep its text when p is overwritten on the next
  // line.
  Prompt copy = p;
  p = keyboard_prompt("confirm");
  EXPECT_EQ(shown(copy), "JUMP");
  EXPECT_EQ(shown(p), "Enter");
  EXPECT_EQ(prompt_part_name(ui::KeyLabel::of_icon(ui::ScriptIcon::Star)), "icon");
}

}  // namespace
}  // namespace quarlo::script
