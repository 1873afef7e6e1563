// ui_game.cpp: the overlay and screen tests' game.
#include "ui_game.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"

namespace quarlo::script::testing {

// Builds one Lua chunk: `setup` runs at chunk level, `ui` becomes the body of Game.ui, and Game is
// returned. The newlines around each piece matter: without them a line comment ending the test's
// code would swallow the closing `end`.
UiGame::UiGame(const std::string& ui, const std::string& setup)
    : g("quarlo = require('quarlo')\nGame = {}\n" + setup + "\nfunction Game.ui()\n" + ui + "\nend\nreturn Game\n") {
  UiBorrow s = borrow_ui_state(g.state().ui.handle);
  s->recording = true;
  s->ui->set_text_measure(nullptr);
}

std::vector<UiNode> UiGame::nodes() { return read_ui_state(g.state().ui.handle)->last_tree.nodes; }

bool UiGame::has(std::string_view kind, std::string_view label) {
  std::vector<UiNode> all = nodes();
  return std::any_of(all.begin(), all.end(), [&](const UiNode& n) { return n.kind == kind && n.label == label; });
}

UiNode UiGame::find(std::string_view kind, std::string_view label) {
  // Kept in a local so both iterators come from one vector; each call of nodes() gives a new copy.
  std::vector<UiNode> all = nodes();
  auto it = std::find_if(all.begin(), all.end(), [&](const UiNode& n) { return n.kind == kind && n.label == label; });
  EXPECT_NE(it, all.end()) << "no " << kind << " \"" << label << "\"";
  // EXPECT_NE records the failure but does not return, so the end iterator must be caught here;
  // the caller goes on with an empty node.
  return it == all.end() ? UiNode{} : *it;
}

void UiGame::frames(int n) {
  for (int i = 0; i < n; ++i) g.frame();
}

void UiGame::move(float x, float y) {
  g.publish("platform.pointer", pointer_bytes(1, x, y));
  g.frame();
}

void UiGame::press(float x, float y) {
  // Down and up each get a frame of their own, so Game.ui runs once with the button held.
  g.publish("platform.pointer", pointer_bytes(0, x, y, 1));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(2, x, y, 1));
  g.frame();
}

void UiGame::click(const ui::Rect& r) {
  // A rect from x 10 to 30 is clicked at 20, over three frames: one for the move, two for the
  // press.
  float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
  move(x, y);
  press(x, y);
}

void UiGame::key(uint16_t code) {
  g.publish("platform.key", key_bytes(code, true));
  g.frame();
  g.publish("platform.key", key_bytes(code, false));
  g.frame();
}

std::vector<ui::DrawCmd> UiGame::commands() { return read_ui_state(g.state().ui.handle)->draw_list.commands; }

std::vector<ui::RectCmd> UiGame::rects() {
  std::vector<ui::RectCmd> out;
  for (const ui::DrawCmd& c : commands()) {
    if (c.tag == ui::DrawTag::Rect) out.push_back(c.rect);
  }
  return out;
}

std::string UiGame::texts() {
  // One read serves the whole loop: a text command holds only a start and a length into
  // draw_list.text, so both must come from the same frame.
  UiRead s = read_ui_state(g.state().ui.handle);
  std::string out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag != ui::DrawTag::Text) continue;
    if (!out.empty()) out += "|";
    out += s->draw_list.text.substr(c.text.start, c.text.len);
  }
  return out;
}

uint64_t UiGame::focus() { return read_ui_state(g.state().ui.handle)->ui->focus; }

ui::Vec2 UiGame::screen() { return read_ui_state(g.state().ui.handle)->ui->screen; }

std::string UiGame::value(std::string_view expression) {
  std::string r = g.eval("return " + std::string(expression));
  // "ok: 5" becomes "5"; a result without that prefix comes back whole, so a failed comparison
  // shows it.
  return r.starts_with("ok: ") ? r.substr(4) : r;
}

}  // namespace quarlo::script::testing
