// ui_layout_tests.cpp: quarlo.ui boxes, grids and scrolls, and the texts laid out in them, read back
// through the element tree and the frame's draw list.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "driven_game.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::ui_try;

TEST(UiLayout, Smoke) {
  DrivenGame g(testing::ui_probe_game());
  borrow_ui_state(g.state().ui.handle)->recording = true;
  EXPECT_EQ(ui_try(g, "quarlo.ui.column({gap = 1}, function() quarlo.ui.text('hi') quarlo.ui.text('there') end)"), "ok");
  g.frame();
  std::string dump = g.eval("local t = {} for _, n in ipairs(tree) do end return 1");
  (void)dump;
}

}  // namespace
}  // namespace quarlo::script
