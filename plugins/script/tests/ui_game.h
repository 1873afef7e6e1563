// ui_game.h: a recorded game for the quarlo.ui overlay, menu and screen tests: its Game.ui runs the
// code a test gives, and the test drives it with synthetic pointer and key messages and reads the
// last frame's element tree and draw list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driven_game.h"
#include "ns/ui/tree.h"
#include "quarlo/ui_core/draw_list.h"
#include "widget_game.h"  // kKeyEnter, kKeyTab

namespace quarlo::script::testing {

class UiGame {
 public:
  // `setup` runs once at load (globals the UI code reads); `ui` is Game.ui's body. The text measure
  // is the toolkit's estimate.
  explicit UiGame(const std::string& ui, const std::string& setup = "");

  std::vector<UiNode> nodes();
  // The one node of that kind and label in the last frame (a failure when there is none).
  UiNode find(std::string_view kind, std::string_view label);
  bool has(std::string_view kind, std::string_view label);

  void frames(int n);
  void move(float x, float y);    // a pointer move, then a frame
  void press(float x, float y);   // down and up at one place, a frame each
  void click(const ui::Rect& r);  // move, down, up at its centre
  void key(uint16_t code);        // pressed, then released, a frame each

  // The last frame's drawn texts joined by "|"; its commands.
  std::string texts();
  std::vector<ui::DrawCmd> commands();
  std::vector<ui::RectCmd> rects();
  uint64_t focus();
  ui::Vec2 screen();
  // A Lua expression's value as eval gives it, without the "ok: ".
  std::string value(std::string_view expression);

  DrivenGame g;
};

inline constexpr uint16_t kKeyEscape = 41, kKeyDown = 81, kKeyUp = 82;  // USB HID usages

}  // namespace quarlo::script::testing
