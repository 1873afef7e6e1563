// widget_game.h: a recorded game for the quarlo.ui widget tests: Game.ui runs the code a test hands it,
// counts each widget's true results, and the test reads the element tree and the frame's draw list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driven_game.h"
#include "ns/ui/tree.h"
#include "quarlo/ui_core/draw_list.h"
#include "quarlo/ui_style/theme.h"

namespace quarlo::script::testing {

inline constexpr uint16_t kKeyEnter = 40, kKeySpace = 44, kKeyTab = 43;  // USB HID usages

// `code` runs in Game.ui with `hit(name, v)`, which counts v's true results in the global `hits`.
class Widgets {
 public:
  explicit Widgets(const std::string& code);
  int hits(const std::string& name);
  std::vector<UiNode> nodes();
  // The node of that kind and label (a test failure when there is none).
  UiNode find(std::string_view kind, std::string_view label);
  // A press and a release at the rect's centre, a frame each after the pointer moved there.
  void click(const ui::Rect& r);
  // A press and a release of the key, a frame each.
  void key(uint16_t code);
  std::vector<ui::RectCmd> rects();
  std::string texts();
  ui::Theme theme();
  uint64_t focus();

  DrivenGame g;
};

}  // namespace quarlo::script::testing
