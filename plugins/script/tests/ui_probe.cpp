// ui_probe.cpp: the quarlo.ui test games.
#include "ui_probe.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "ns/ui/ids.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"

namespace quarlo::script::testing {
namespace {

// Drives quarlo.ui calls through a small Lua game and supplies a plain focusable button for
// containers to hold. ui_try stores the code in the global `probe`, runs one frame in which
// Game.ui calls it under pcall, then reads the global `result`; expect_ui_errors repeats that for
// each case. The button must be registered on a game before a script calls it.
ArgResult<int> probe_button_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "button", *label, std::nullopt);
  ui::Rect rect = ui->ui->allocate_rect({100, 20});
  uint64_t hit = ui->ui->make_id(*label);
  ui->ui->interact(hit, rect);
  ui->ui->add_focus_stop(hit);
  ui->add_focus_stop(hit, rect, false);
  if (ui->recording) ui->tree.append_node(UiNode::make("button", *label, opened.id, hit, rect));
  ui->close_element(opened.cell);
  return 0;
}

constexpr UiFunction kProbeButton{"probe_button", "quarlo.ui.probe_button", false, probe_button_body, {}};

}  // namespace

std::string ui_probe_game(const std::string& functions) {
  return "quarlo = require('quarlo')\nGame = {}\n" + functions +
         "function Game.ui()\n"
         "  if probe then local ok, e = pcall(probe); result = ok and 'ok' or tostring(e) end\n"
         "end\n"
         "return Game\n";
}

std::string ui_try(DrivenGame& g, std::string_view code) {
  std::string set = g.eval("probe = function() " + std::string(code) + "\nend");
  // Setting the global returns no values, hence the bare "ok:". Other text, such as a syntax
  // error, goes back before a frame runs, so an older `result` is not taken for this call's.
  if (set != "ok:") return set;
  g.frame();
  std::string r = g.eval("return result");
  // The eval adds its own "ok: ", so "ok: ok" comes back as "ok".
  return r.starts_with("ok: ") ? r.substr(4) : r;
}

void expect_ui_errors(DrivenGame& g, std::span<const UiErrorCase> cases) {
  for (const UiErrorCase& c : cases) {
    std::string r = ui_try(g, c.call);
    EXPECT_NE(r.find(c.message), std::string::npos) << c.call << "\n" << r;
  }
}

void register_probe_button(DrivenGame& g) {
  lua_State* L = g.lua();
  lua_getglobal(L, "quarlo");
  lua_getfield(L, -1, "ui");
  register_ui_function(L, -1, kProbeButton);
  lua_pop(L, 2);
}

}  // namespace quarlo::script::testing
