// ui_driver.cpp: the input widget tests' recorded game.
#include "ui_driver.h"

#include <gtest/gtest.h>

#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "quarlo/payloads/input_records.h"
#include "quarlo/payloads/platform_events.h"
#include "script_state.h"

namespace quarlo::script::testing {

// Drives a recorded script game one input at a time and reads back what its UI painted. Each input
// helper publishes platform records and then runs a frame, so the game has reacted by the time the
// helper returns. The readers copy commands of one kind out of the draw list the UI state holds at
// that moment, so call them after the input whose effect is wanted.
UiDriver::UiDriver(const std::string& ui, const std::string& setup)
    : Widgets(ui + "\nif probe then local ok, e = pcall(probe); result = ok and 'ok' or tostring(e) end") {
  if (!setup.empty()) EXPECT_EQ(g.eval(setup), "ok:") << setup;
}

void UiDriver::drag(float x0, float x1, float y) {
  // The pointer goes to x0 with no button held before the press, so four frames run in all.
  g.publish("platform.pointer", pointer_bytes(1, x0, y));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(0, x0, y, 1));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(1, x1, y, 1));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(2, x1, y, 1));
  g.frame();
}

void UiDriver::type(std::string_view text) {
  g.publish("platform.text", encode_text_event(TextEvent::make(text)));
  g.frame();
}

void UiDriver::pad(uint8_t button) {
  // The connection is announced once per driver and gets no frame of its own: the first button
  // press arrives in the same frame.
  if (!pad_connected_) {
    g.publish("platform.gamepad_connected", vec(encode_gamepad_event(GamepadEvent::make(1, "Pad"))));
    pad_connected_ = true;
  }
  g.publish("platform.gamepad_button", vec(encode_gamepad_button_event(GamepadButtonEvent{1, button, 1, 1.0f})));
  g.frame();
  g.publish("platform.gamepad_button", vec(encode_gamepad_button_event(GamepadButtonEvent{1, button, 0, 0.0f})));
  g.frame();
}

std::vector<ui::ShadowCmd> UiDriver::shadows() {
  UiRead s = read_ui_state(g.state().ui.handle);
  std::vector<ui::ShadowCmd> out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag == ui::DrawTag::Shadow) out.push_back(c.shadow);
  }
  return out;
}

std::vector<ui::ImageCmd> UiDriver::images() {
  UiRead s = read_ui_state(g.state().ui.handle);
  std::vector<ui::ImageCmd> out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag == ui::DrawTag::Image) out.push_back(c.image);
  }
  return out;
}

std::string UiDriver::texts(std::string_view separator) {
  UiRead s = read_ui_state(g.state().ui.handle);
  std::string out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag != ui::DrawTag::Text) continue;
    // An empty text at the front gets no separator after it, since `out` is still empty then.
    if (!out.empty()) out += separator;
    out += s->draw_list.text.substr(c.text.start, c.text.len);
  }
  return out;
}

}  // namespace quarlo::script::testing
