// ui_probe.h: driven games for the quarlo.ui tests: a Game.ui that runs whatever code a test hands it,
// and a stand-in interactive element for the containers to hold.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "driven_game.h"

namespace quarlo::script::testing {

// A game whose Game.ui calls the global `probe` when set, under pcall, leaving `result` as "ok" or the
// error's text; `functions` come before it (line 3 is their first).
std::string ui_probe_game(const std::string& functions = "");

// Runs `code` as the probe's body in the next frame: "ok" or the error's text.
std::string ui_try(DrivenGame& g, std::string_view code);

// A call and a text its error must contain.
struct UiErrorCase {
  const char* call;
  const char* message;
};
// Runs each call as the probe's body in a frame of its own and expects its error to hold the message.
void expect_ui_errors(DrivenGame& g, std::span<const UiErrorCase> cases);

// Registers quarlo.ui.probe_button(label): a 100 x 20 element that takes focus, recorded as a
// "button" node with its hit area.
void register_probe_button(DrivenGame& g);

}  // namespace quarlo::script::testing
