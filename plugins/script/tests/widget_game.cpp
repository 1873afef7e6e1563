// widget_game.cpp: the widget tests' recorded game.
#include "widget_game.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"

namespace quarlo::script::testing {

// The code a test passes becomes the body of Game.ui, and the newline before `end` keeps a
// trailing Lua comment in it from swallowing that `end`. `hits` is global, unlike the local `hit`,
// so that a later eval can read the counts.
Widgets::Widgets(const std::string& code)
    : g("quarlo = require('quarlo')\nGame = {}\nhits = {}\n"
        "local function hit(name, v) if v then hits[name] = (hits[name] or 0) + 1 end end\n"
        "function Game.ui()\n" + code + "\nend\nreturn Game\n") {
  UiBorrow ui = borrow_ui_state(g.state().ui.handle);
  ui->recording = true;
  ui->ui->set_text_measure(nullptr);
}

// The eval result starts with the four characters "ok: ", so "ok: 3" gives 3, and a name that
// never hit gives 0. An error result leaves no number to parse and std::stoi throws. The name is
// pasted between single quotes, so it can't contain one.
int Widgets::hits(const std::string& name) {
  std::string r = g.eval("return hits['" + name + "'] or 0");
  return std::stoi(r.substr(4));
}

std::vector<UiNode> Widgets::nodes() { return read_ui_state(g.state().ui.handle)->last_tree.nodes; }

// With duplicates the first match in tree order wins. A miss marks the test failed but returns an
// empty node, so the caller carries on.
UiNode Widgets::find(std::string_view kind, std::string_view label) {
  std::vector<UiNode> all = nodes();
  auto it = std::find_if(all.begin(), all.end(), [&](const UiNode& n) { return n.kind == kind && n.label == label; });
  EXPECT_NE(it, all.end()) << kind << " " << label;
  return it == all.end() ? UiNode{} : *it;
}

// The frame after each event lets Game.ui run with the pointer already over the rect before the
// press arrives.
void Widgets::click(const ui::Rect& r) {
  float x = (r.min.x + r.max.x) / 2, y = (r.min.y + r.max.y) / 2;
  g.publish("platform.pointer", pointer_bytes(1, x, y));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(0, x, y, 1));
  g.frame();
  g.publish("platform.pointer", pointer_bytes(2, x, y, 1));
  g.frame();
}

void Widgets::key(uint16_t code) {
  g.publish("platform.key", key_bytes(code, true));
  g.frame();
  g.publish("platform.key", key_bytes(code, false));
  g.frame();
}

std::vector<ui::RectCmd> Widgets::rects() {
  UiRead ui = read_ui_state(g.state().ui.handle);
  std::vector<ui::RectCmd> out;
  for (const ui::DrawCmd& c : ui->draw_list.commands) {
    if (c.tag == ui::DrawTag::Rect) out.push_back(c.rect);
  }
  return out;
}

// Each text command holds a start and a length into the draw list's one shared string. The pieces
// are joined in draw order with no separator, so "Play" then "Quit" reads "PlayQuit".
std::string Widgets::texts() {
  UiRead ui = read_ui_state(g.state().ui.handle);
  std::string out;
  for (const ui::DrawCmd& c : ui->draw_list.commands) {
    if (c.tag == ui::DrawTag::Text) out += ui->draw_list.text.substr(c.text.start, c.text.len);
  }
  return out;
}

ui::Theme Widgets::theme() { return read_ui_state(g.state().ui.handle)->theme(); }

uint64_t Widgets::focus() { return read_ui_state(g.state().ui.handle)->ui->focus; }

}  // namespace quarlo::script::testing
