// ui_driver.h: the widget tests' recorded game with what the input widgets need on top: globals set
// before the first frame, drags, typed text, gamepad buttons, the frame's shadows and images, and the
// probes of `ui_try`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "widget_game.h"

namespace quarlo::script::testing {

inline constexpr uint16_t kKeyRight = 79, kKeyLeft = 80;
inline constexpr uint8_t kPadConfirm = 0, kPadLeft = 12, kPadRight = 13;  // gamepad buttons

class UiDriver : public Widgets {
 public:
  // `ui` is the body of Game.ui (with `hit`, see Widgets); `setup` runs once before the first frame.
  explicit UiDriver(const std::string& ui, const std::string& setup = "");

  std::string eval(std::string_view code) { return g.eval(code); }  // "ok: ..." or "error: ..."
  void drag(float x0, float x1, float y);  // press at x0, move to x1, release there; a frame each
  void type(std::string_view text);        // one text record, then a frame
  void pad(uint8_t button);                // a gamepad button down and up, a frame each

  std::vector<ui::ShadowCmd> shadows();
  std::vector<ui::ImageCmd> images();
  using Widgets::texts;
  std::string texts(std::string_view separator);

 private:
  bool pad_connected_ = false;
};

}  // namespace quarlo::script::testing
