// ui_layout_tests.cpp: quarlo.ui boxes, grids and scrolls, and the texts laid out in them, read back
// through the element tree and the frame's draw list after the layout has settled, measured with the
// toolkit's estimate.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <set>

#include "driven_game.h"
#include "input_messages.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_core/text_measure.h"
#include "script_state.h"
#include "teal_check.h"
#include "ui_game.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::ui_try;

struct DrawnText {
  std::string text;
  ui::Vec2 pos;
  ui::Color color = 0;
  float size = 0;
};

// A recorded game that runs `code` as its UI for `frames` frames (so the flex layout settles).
class LaidOut {
 public:
  explicit LaidOut(const std::string& functions = "") : g(testing::ui_probe_game(functions)) {
    testing::register_probe_button(g);
    UiBorrow ui = borrow_ui_state(g.state().ui.handle);
    ui->recording = true;
    ui->ui->set_text_measure(nullptr);  // the estimate: every character half its size wide
  }
  std::string run(std::string_view code, int frames = 2) {
    std::string r = ui_try(g, code);
    for (int i = 1; i < frames; ++i) g.frame();
    return r;
  }
  std::vector<UiNode> nodes() { return read_ui_state(g.state().ui.handle)->last_tree.nodes; }
  // A copy: the next find() reads the tree again.
  UiNode find(std::string_view kind, std::string_view label = "") {
    std::vector<UiNode> all = nodes();
    auto it = std::find_if(all.begin(), all.end(), [&](const UiNode& n) { return n.kind == kind && n.label == label; });
    EXPECT_NE(it, all.end()) << kind << " " << label;
    return it == all.end() ? all.front() : *it;
  }
  std::vector<DrawnText> texts() {
    UiRead ui = read_ui_state(g.state().ui.handle);
    std::vector<DrawnText> out;
    for (const ui::DrawCmd& c : ui->draw_list.commands) {
      if (c.tag != ui::DrawTag::Text) continue;
      out.push_back({ui->draw_list.text.substr(c.text.start, c.text.len), c.text.pos, c.text.color, c.text.size});
    }
    return out;
  }
  ui::Theme theme() { return read_ui_state(g.state().ui.handle)->theme(); }
  ui::Vec2 screen() { return read_ui_state(g.state().ui.handle)->ui->screen; }

  DrivenGame g;
};

TEST(UiText, ABodyTextIsCentredInItsLineInTheDefaultTone) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.text('Hello')"), "ok");
  const UiNode& n = t.find("text", "Hello");
  EXPECT_EQ(n.rect.height(), 24);
  EXPECT_EQ(n.rect.width(), 40);  // the estimate: 5 characters at half of 16 px
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].pos.y, n.rect.min.y + 4);
  EXPECT_EQ(drawn[0].pos.x, n.rect.min.x);
  EXPECT_EQ(drawn[0].size, 16);
  EXPECT_EQ(drawn[0].color, t.theme().base_content);
}

// A text wider than its box wraps to the box's content width (192 px in a 30-unit card, 24 estimated
// characters of body text): at spaces, between CJK characters, and inside a word longer than a line.
// Its height follows its lines, so the card grows around it; a text that fits stays one line.
TEST(UiText, ATextWiderThanItsBoxWrapsAndItsBoxGrows) {
  auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string sun = "\xE6\x97\xA5", book = "\xE6\x9C\xAC";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"at spaces", "aaaa bbbb cccc dddd eeee ffff gggg", {"aaaa bbbb cccc dddd eeee", "ffff gggg"}},
      {"a word longer than the line", repeat("x", 30) + " yy", {repeat("x", 24), "xxxxxx yy"}},
      {"between CJK characters", repeat(sun, 24) + book + book, {repeat(sun, 24), book + book}},
      {"a text that fits", "short", {"short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaidOut t;
    ASSERT_EQ(t.run("quarlo.ui.column({align = 'center'}, function() quarlo.ui.card({width = 30}, function() "
                    "quarlo.ui.text('" + c.text + "') end) end)", 4),
              "ok");
    const UiNode card = t.find("card"), text = t.find("text", c.text);
    EXPECT_LE(text.rect.max.x, card.rect.max.x - 24);
    EXPECT_EQ(text.rect.height(), 24.0f * float(c.lines.size()));
    EXPECT_EQ(card.rect.max.y, text.rect.max.y + 24);  // the card's pad below its last line
    std::vector<DrawnText> drawn = t.texts();
    ASSERT_EQ(drawn.size(), c.lines.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i].text, c.lines[i]);
      EXPECT_EQ(drawn[i].pos.x, text.rect.min.x);
      EXPECT_EQ(drawn[i].pos.y, text.rect.min.y + 4 + 24.0f * float(i));
    }
  }
}

// A single-line label too long for its widget ends in an ellipsis inside the widget instead: a button
// in a 20-unit column (its 14 px label font: 7 px a character), a menu row and a dropdown's button.
TEST(UiText, ALabelTooLongForItsWidgetEndsInAnEllipsis) {
  LaidOut t;
  ASSERT_EQ(t.run("s = s or {v = 1} quarlo.ui.column({width = 20}, function() quarlo.ui.button('A very long button label') "
                  "quarlo.ui.menu('m', function() quarlo.ui.menu_item('A menu row with a long label') end) "
                  "quarlo.ui.dropdown(s, 'v', {1}, {labels = {'A language with a long name'}}) end)",
                  3),
            "ok");
  const ui::Rect button = t.find("button", "A very long button label").rect;
  const ui::Rect row = t.find("menu_item", "A menu row with a long label").rect;
  EXPECT_EQ(button.width(), 160);
  EXPECT_EQ(row.width(), 160);
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].text, "A very long but");  // 112 px between the insets: 15 characters and the ellipsis
  EXPECT_EQ(drawn[1].text, "\xE2\x80\xA6");
  EXPECT_LE(drawn[1].pos.x + 7, button.max.x - 24);
  size_t row_text = 2;
  while (row_text < drawn.size() && drawn[row_text].pos.y < row.min.y) ++row_text;
  ASSERT_LT(row_text + 1, drawn.size());
  EXPECT_TRUE(std::string("A menu row with a long label").starts_with(drawn[row_text].text)) << drawn[row_text].text;
  EXPECT_EQ(drawn[row_text + 1].text, "\xE2\x80\xA6");
  EXPECT_LE(drawn[row_text + 1].pos.x, row.max.x);
  EXPECT_EQ(t.find("dropdown", "v").rect.width(), 160);  // a dropdown's button is cut the same way
  EXPECT_EQ(drawn.back().text, "\xE2\x80\xA6");
}

TEST(UiText, RolesSetCaseToneAndTracking) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.text('new', {role = 'overline'}) quarlo.ui.text('x', {role = 'overline', tone = 'error'}) "
                  "quarlo.ui.text('deep', {role = 'heading'})"),
            "ok");
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_EQ(drawn.size(), 5u);  // the tracked overline is drawn a character at a time
  EXPECT_EQ(drawn[0].text + drawn[1].text + drawn[2].text, "NEW");
  EXPECT_EQ(drawn[0].color, t.theme().text_muted);
  EXPECT_FLOAT_EQ(drawn[1].pos.x - drawn[0].pos.x, 6.5f + 13 * 0.12f);  // the estimate's width plus tracking
  EXPECT_EQ(drawn[3].text, "X");
  EXPECT_EQ(drawn[3].color, t.theme().error);
  EXPECT_EQ(drawn[4].text, "deep");  // slate does not upper-case headings
  EXPECT_EQ(t.find("text", "new").rect.height(), 16);

  EXPECT_EQ(t.g.eval("quarlo.ui.theme('arcade')"), "ok:");
  ASSERT_EQ(t.run("quarlo.ui.text('deep', {role = 'heading'}) quarlo.ui.text('small', {role = 'label'})"), "ok");
  drawn = t.texts();
  ASSERT_EQ(drawn.size(), 2u);  // the arcade display offset is for hero and display texts only
  EXPECT_EQ(drawn[0].text, "DEEP");
  EXPECT_EQ(drawn[1].text, "small");
  t.find("text", "deep");  // the tree keeps the label as written
}

TEST(UiText, ADisplayOffsetDrawsHeroTextTwice) {
  LaidOut t("function Game.load() quarlo.ui.theme('arcade') end\n");
  ASSERT_EQ(t.run("quarlo.ui.text('Win', {role = 'hero'})"), "ok");
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_EQ(drawn.size(), 6u);
  ui::Theme theme = t.theme();
  EXPECT_EQ(drawn[0].color, theme.display_shadow_color);
  EXPECT_EQ(drawn[0].pos.y, drawn[3].pos.y + theme.display_shadow_offset);
  EXPECT_EQ(drawn[3].text, "W");
}

// Digits 1 and 8 measure differently; everything else is 10 px.
class NarrowOnes final : public ui::TextMeasure {
 public:
  ui::Vec2 measure(uint32_t, std::string_view text, float size) override {
    float w = 0;
    for (char c : text) w += c == '1' ? 4 : c == '8' ? 12 : 10;
    return {w, size};
  }
};

TEST(UiText, NumericDigitsSitInCellsAsWideAsZero) {
  LaidOut t;
  borrow_ui_state(t.g.state().ui.handle)->ui->set_text_measure(std::make_unique<NarrowOnes>());
  ASSERT_EQ(t.run("quarlo.ui.text('11', {numeric = true, key = 'a'}) quarlo.ui.text('88', {numeric = true}) "
                  "quarlo.ui.text('1:8', {numeric = true}) quarlo.ui.text('11')"),
            "ok");
  EXPECT_EQ(t.find("text", "11").rect.width(), 20);
  EXPECT_EQ(t.find("text", "11").key, "a");
  EXPECT_EQ(t.find("text", "88").rect.width(), 20);
  EXPECT_EQ(t.find("text", "1:8").rect.width(), 30);  // the colon keeps its own width
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].pos.x - drawn[0].pos.x, 10);  // each 1 centred in its cell
  EXPECT_EQ(t.nodes().back().rect.width(), 8);     // not numeric: measured whole
}

TEST(UiText, AlignmentAndIconsPlaceTheText) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.column({width = 37.5}, function() quarlo.ui.text('abcd', {align = 'center'}) "
                  "quarlo.ui.text('e', {align = 'end'}) quarlo.ui.text('', {}) "
                  "quarlo.ui.text('i', {icon = 'star'}) quarlo.ui.text('j', {icon = 'star', role = 'caption'}) "
                  "quarlo.ui.text('k', {icon = 'star', role = 'title'}) end)"),
            "ok");
  const UiNode& col = t.find("column");
  EXPECT_EQ(col.rect.width(), 300);
  std::vector<DrawnText> drawn = t.texts();
  ASSERT_EQ(drawn.size(), 5u);
  EXPECT_EQ(drawn[0].pos.x, col.rect.min.x + (300 - 32) / 2);
  EXPECT_EQ(drawn[1].pos.x, col.rect.max.x - 8);
  EXPECT_EQ(t.find("text", "").rect.width(), 1);
  EXPECT_EQ(drawn[2].pos.x - col.rect.min.x, 18 + 6);  // body: an 18 px icon and a 6 px gap
  EXPECT_EQ(drawn[3].pos.x - col.rect.min.x, 15 + 5);  // caption
  EXPECT_EQ(drawn[4].pos.x - col.rect.min.x, 24 + 11);  // title: the icon stops at 24 px
}

TEST(UiLayout, InsetsPlaceTopLevelBoxesFromTheScreenEdges) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.column({inset = 'screen', key = 's'}) quarlo.ui.column({inset = 'hud', key = 'h'}) "
                  "quarlo.ui.column({inset = 2, key = 'n'}, function() quarlo.ui.column({inset = 'screen', key = 'in'}) end)"),
            "ok");
  std::vector<UiNode> n = t.nodes();
  ASSERT_EQ(n.size(), 4u);
  ui::Vec2 screen = t.screen();
  EXPECT_EQ(n[0].rect.min.x, 64);
  EXPECT_EQ(n[0].rect.min.y, 64);
  EXPECT_EQ(n[0].rect.max.x, screen.x - 64);
  EXPECT_EQ(n[1].rect.min.x, 24);
  EXPECT_EQ(n[2].rect.min.x, 16);
  EXPECT_EQ(n[3].rect.min.x, 16);  // inside a box the inset changes nothing
}

// In a column of any cross alignment, the widgets that fill their column (a menu and its rows, a wide
// button, a text box, a settings row) are one block as wide as the widest of them, placed by the
// alignment; stretch gives them the whole column. A short text keeps its own width.
TEST(UiLayout, FillWidgetsShareTheWidestWidthInEveryAlignment) {
  for (const char* align : {"start", "center", "end", "stretch"}) {
    SCOPED_TRACE(align);
    LaidOut t;
    ASSERT_EQ(t.run(std::string("s = s or {name = '', v = 50} "
                                "quarlo.ui.column({width = 80, align = '") +
                        align +
                        "'}, function() quarlo.ui.text('T') "
                        "quarlo.ui.menu('m', function() quarlo.ui.menu_item('Play') quarlo.ui.menu_item('Settings', "
                        "{note = 'video'}) end) "
                        "quarlo.ui.button('Back', {wide = true}) quarlo.ui.input(s, 'name', {label = 'Name'}) "
                        "quarlo.ui.slider(s, 'v', {label = 'Volume'}) end)",
                    3),
              "ok");
    const ui::Rect col = t.find("column").rect;
    ASSERT_EQ(col.width(), 640);
    const ui::Rect row = t.find("slider", "Volume").rect;  // the control; its row is the widest element
    std::vector<ui::Rect> block = {t.find("menu", "m").rect, t.find("menu_item", "Play").rect,
                                   t.find("menu_item", "Settings").rect, t.find("button", "Back").rect,
                                   t.find("input", "Name").rect};
    const float w = block[0].width();
    EXPECT_GT(w, 224 + 40);  // at least the slider and its value beside the label
    if (std::string(align) == "stretch") EXPECT_EQ(w, 640);
    else EXPECT_LT(w, 640);
    EXPECT_LE(row.max.x, block[0].max.x);
    const float left = std::string(align) == "start"  ? col.min.x
                       : std::string(align) == "end"  ? col.max.x - w
                       : std::string(align) == "center" ? col.min.x + (640 - w) / 2
                                                      : col.min.x;
    for (const ui::Rect& r : block) {
      EXPECT_FLOAT_EQ(r.width(), w);
      EXPECT_FLOAT_EQ(r.min.x, left);
    }
    EXPECT_EQ(t.find("text", "T").rect.width(), 8);
  }
}

TEST(UiLayout, TopSpacesAndSpacersPush) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.column({height = 20}, function() quarlo.ui.text('a') "
                  "quarlo.ui.column({top = 0}, function() quarlo.ui.text('low') end) end) "
                  "quarlo.ui.column(function() quarlo.ui.text('b') quarlo.ui.column({top = 1}, function() quarlo.ui.text('c') end) end) "
                  "quarlo.ui.row({width = 50}, function() quarlo.ui.text('l') quarlo.ui.spacer() quarlo.ui.text('r') end)",
                  3),
            "ok");
  const UiNode& outer = t.find("column");
  EXPECT_EQ(t.find("text", "low").rect.max.y, outer.rect.max.y);
  EXPECT_EQ(t.find("text", "c").rect.min.y - t.find("text", "b").rect.max.y, 8);
  const UiNode& row = t.find("row");
  EXPECT_EQ(t.find("text", "r").rect.max.x, row.rect.max.x);
  EXPECT_EQ(t.find("text", "l").rect.min.x, row.rect.min.x);
}

TEST(UiLayout, APanelPadsAndSpacesItsChildren) {
  LaidOut t;
  ASSERT_EQ(t.run("quarlo.ui.panel(function() quarlo.ui.text('a') quarlo.ui.text('b') end) "
                  "quarlo.ui.panel({pad = 0, key = 'bare'}, function() quarlo.ui.text('c') end)"),
            "ok");
  std::vector<UiNode> n = t.nodes();
  const UiNode& panel = n[0];
  EXPECT_EQ(t.find("text", "a").rect.min.x - panel.rect.min.x, 16);
  EXPECT_EQ(t.find("text", "a").rect.min.y - panel.rect.min.y, 16);
  EXPECT_EQ(t.find("text", "b").rect.min.y - t.find("text", "a").rect.max.y, 8);
  ASSERT_EQ(n[3].key, "bare");
  EXPECT_EQ(t.find("text", "c").rect.min.x, n[3].rect.min.x);
  EXPECT_EQ(t.find("text", "c").rect.min.y, n[3].rect.min.y);
}

TEST(UiLayout, AGridWrapsAfterItsColumnsFromTheSecondFrame) {
  LaidOut t;
  std::string code = "quarlo.ui.grid({cols = 2, width = 40, gap = 1}, function() for i = 1, 5 do quarlo.ui.text('t' .. i) end end)";
  ASSERT_EQ(t.run(code, 1), "ok");
  ASSERT_EQ(t.run(code, 2), "ok");
  std::set<float> lines, lefts;
  for (const UiNode& n : t.nodes()) {
    if (n.kind != "text") continue;
    lines.insert(n.rect.min.y);
    lefts.insert(n.rect.min.x);
  }
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(lefts.size(), 2u);
  const UiNode& grid = t.find("grid");
  EXPECT_EQ(*lefts.rbegin() - *lefts.begin(), (320 - 8) / 2 + 8);  // a cell and the gap
  EXPECT_EQ(*lefts.begin(), grid.rect.min.x);
}

TEST(UiLayout, BoxArgumentErrorsNameTheirFields) {
  DrivenGame g(testing::ui_probe_game());
  struct Case {
    const char* call;
    const char* want;
  };
  const Case cases[] = {
      {"quarlo.ui.column(function() end)", "ok"},
      {"quarlo.ui.column({gap = 1})", "ok"},
      {"quarlo.ui.row({align = 'middle'})",
       "quarlo.ui.row: argument 1 (props) field align expected one of \"start\", \"center\", \"end\", \"stretch\", got \"middle\""},
      {"quarlo.ui.column({inset = 'edge'})",
       "quarlo.ui.column: argument 1 (props) field inset expected one of \"screen\", \"hud\", got \"edge\""},
      {"quarlo.ui.column({gap = 0.3})",
       "quarlo.ui.column: argument 1 (props) field gap expected a multiple of 0.5 grid units (1 = 8 px), got 0.3"},
      {"quarlo.ui.column({gap = 'x'})", "quarlo.ui.column: argument 1 (props) field gap expected number (grid units), got string"},
      {"quarlo.ui.column({}, 5)", "quarlo.ui.column: argument 2 (body) expected function, got number"},
      {"quarlo.ui.column(5)", "quarlo.ui.column: argument 1 (props) expected table, got number"},
      {"quarlo.ui.panel({cols = 2})",
       "quarlo.ui.panel: argument 1 (props) unknown field \"cols\" (known fields: gap, pad, inset, width, "
       "height, fill, align, justify, wrap, top, key)"},
      {"quarlo.ui.spacer(0.3)",
       "quarlo.ui.spacer: argument 1 (units) expected a multiple of 0.5 grid units (1 = 8 px), got 0.3"},
      {"quarlo.ui.spacer(-1)", "quarlo.ui.spacer: argument 1 (units) expected a multiple of 0.5 grid units (1 = 8 px), got -1"},
      {"quarlo.ui.grid({cols = 0})", "quarlo.ui.grid: argument 1 (props) field cols expected a whole number >= 1, got 0"},
      {"quarlo.ui.grid({cols = 1.5})", "quarlo.ui.grid: argument 1 (props) field cols expected a whole number >= 1, got 1.5"},
      {"quarlo.ui.grid({cols = 0/0})", "quarlo.ui.grid: argument 1 (props) field cols expected a whole number >= 1, got NaN"},
      {"quarlo.ui.grid({cols = math.huge})", "quarlo.ui.grid: argument 1 (props) field cols expected a whole number >= 1, got inf"},
      {"quarlo.ui.grid()", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string got = ui_try(g, c.call);
    EXPECT_EQ(got, std::string(c.want) == "ok" ? "ok" : std::string("main.tl:1: ") + c.want);
  }
}

TEST(UiLayout, ABodysErrorClosesNestedBoxesAndGoesOnUnchanged) {
  LaidOut t;
  EXPECT_EQ(t.run("quarlo.ui.column(function() quarlo.ui.row(function() quarlo.ui.grid(function() quarlo.ui.text('x') "
                  "error('deep') end) end) end)"),
            "main.tl:1: deep");
  EXPECT_EQ(t.g.eval("local e = {} probe = function() quarlo.ui.scroll(function() error(e) end) end "
                     "return type(e)"),
            "ok: table");
  EXPECT_EQ(t.g.eval("local mine = {} local ok, got = pcall(function() end) "
                     "probe = function() local ok, e = pcall(quarlo.ui.panel, function() error(mine) end) "
                     "same = (e == mine) end return true"),
            "ok: true");
  t.g.frame();
  EXPECT_EQ(t.g.eval("return same"), "ok: true");
  // The next frames run their checks on balanced stacks and lay out normally.
  ASSERT_EQ(t.run("quarlo.ui.column(function() quarlo.ui.text('fine') end)"), "ok");
  EXPECT_EQ(t.nodes().size(), 2u);
  EXPECT_EQ(read_ui_state(t.g.state().ui.handle)->scopes.size(), 1u);
}

TEST(UiScroll, TheWheelMovesOneNotchAtATimeWithinTheContent) {
  LaidOut t("wheels = {}\nfunction Game.update() wheels[#wheels + 1] = quarlo.input.wheel() end\n");
  // A 100 px viewport over 10 texts of 24 px: 140 px to scroll.
  std::string code = "quarlo.ui.scroll({height = 12.5, width = 20}, function() for i = 1, 10 do quarlo.ui.text('t' .. i) end end)";
  ASSERT_EQ(t.run(code, 3), "ok");
  auto offset = [&] {
    UiRead ui = read_ui_state(t.g.state().ui.handle);
    return ui->ui->widget_state(t.find("scroll").id).values[1];
  };
  auto wheel = [&](float notches, float x = 10, float y = 10) {
    t.g.publish("platform.pointer", testing::pointer_bytes(4, x, y, 0, 0, 0, 0, notches));
    t.g.frame();
  };
  EXPECT_EQ(offset(), 0);
  wheel(1);  // towards the top: already there
  EXPECT_EQ(offset(), 0);
  wheel(-1);
  EXPECT_EQ(offset(), 40);
  t.g.frame();  // the new offset is drawn from the next frame
  EXPECT_EQ(t.find("text", "t1").rect.min.y, t.find("scroll").rect.min.y - 40);
  EXPECT_EQ(t.g.state().input.ui.wheel_areas.size(), 1u);
  wheel(-10);
  EXPECT_EQ(offset(), 140);  // clamped to the content's end
  EXPECT_EQ(t.g.eval("return wheels[#wheels]"), "ok: 0.0");  // the game does not see the wheel the scroll took
  wheel(-1, 500, 500);      // outside the viewport
  EXPECT_EQ(offset(), 140);
  EXPECT_EQ(t.g.eval("return wheels[#wheels]"), "ok: -1.0");
}

TEST(UiScroll, TheInnermostScrollTakesTheWheelAndShortContentStaysPut) {
  LaidOut t;
  std::string code =
      "quarlo.ui.scroll({height = 12.5, width = 20, key = 'outer'}, function() "
      "  quarlo.ui.scroll({height = 6, key = 'inner'}, function() quarlo.ui.text('short') end) "
      "  for i = 1, 10 do quarlo.ui.text('t' .. i) end end)";
  ASSERT_EQ(t.run(code, 3), "ok");
  t.g.publish("platform.pointer", testing::pointer_bytes(4, 10, 10, 0, 0, 0, 0, -1));
  t.g.frame();
  UiRead ui = read_ui_state(t.g.state().ui.handle);
  std::vector<UiNode> n = ui->last_tree.nodes;
  ASSERT_EQ(n[0].kind, "scroll");
  ASSERT_EQ(n[1].kind, "scroll");
  EXPECT_EQ(ui->ui->widget_state(n[0].id).values[1], 0);  // the wheel went to the inner one, which cannot move
  EXPECT_EQ(ui->ui->widget_state(n[1].id).values[1], 0);
}

// A scroll that fills takes what its screen column has left below the title and above the button, and
// its content scrolls in it.
TEST(UiScroll, AScrollThatFillsTakesTheRoomItsColumnHasLeft) {
  testing::UiGame w("quarlo.ui.column({inset = 'screen', gap = 2}, function()\n"
                    "  quarlo.ui.text('Settings', {role = 'title'})\n"
                    "  quarlo.ui.scroll({fill = true}, function()\n"
                    "    for i = 1, 30 do quarlo.ui.button('Item ' .. i, {wide = true}) end\n"
                    "  end)\n"
                    "  quarlo.ui.button('Back')\n"
                    "end)");
  w.frames(3);
  const ui::Vec2 screen = w.screen();
  const UiNode scroll = w.find("scroll", "");
  const UiNode back = w.find("button", "Back");
  EXPECT_NEAR(back.rect.max.y, screen.y - 64, 0.01) << "the column reaches the screen's inset";
  EXPECT_NEAR(scroll.rect.max.y + 16, back.rect.min.y, 0.01);
  EXPECT_NEAR(scroll.rect.min.y, w.find("text", "Settings").rect.max.y + 16, 0.01);
  EXPECT_GT(scroll.rect.height(), 200);
  w.g.publish("platform.pointer", testing::pointer_bytes(4, 100, scroll.rect.min.y + 10, 0, 0, 0, 0, -2));
  w.frames(2);
  EXPECT_LT(w.find("button", "Item 1").rect.min.y, scroll.rect.min.y) << "it scrolls";
}

// The first frame of a screen is drawn where its layout places it: Game.ui runs once to place the new
// elements and once more to draw them, the second time with no input, no time passed, and the game's
// own queries of this frame's presses answering false, so nothing is done twice.
TEST(UiLayout, TheFirstFrameOfANewLayoutIsPaintedWherePlaced) {
  testing::UiGame w("runs = runs + 1\n"
                    "if quarlo.input.pressed('jump') then jumps = jumps + 1 end\n"
                    "quarlo.ui.column({inset = 'screen', align = 'center'}, function()\n"
                    "  if page == 1 and quarlo.ui.button('Next') then page = 2; pages = pages + 1 end\n"
                    "  if page == 2 then quarlo.ui.button('Page two') end\n"
                    "end)",
                    "runs = 0; jumps = 0; page = 1; pages = 0\nquarlo.input.bind('jump', 'j')");
  w.frames(1);
  const ui::Vec2 screen = w.screen();
  const UiNode next = w.find("button", "Next");
  EXPECT_NEAR((next.rect.min.x + next.rect.max.x) / 2, screen.x / 2, 0.5) << "centred in its first frame";
  bool painted_there = false;
  for (const ui::DrawCmd& c : w.commands()) {
    painted_there = painted_there || (c.tag == ui::DrawTag::Rect && c.rect.rect == next.rect);
  }
  EXPECT_TRUE(painted_there) << "its face is painted at the placed rect";
  EXPECT_EQ(w.value("runs"), "2");
  w.frames(1);
  EXPECT_EQ(w.value("runs"), "3") << "a settled frame runs once";

  // A click that changes the page in the frame a key is pressed: the new page is laid out and drawn
  // in that frame, and neither the click nor the key counts twice. (The key is no confirm key: the
  // pressed button has the focus, and Enter or Space would be its own.)
  w.move((next.rect.min.x + next.rect.max.x) / 2, (next.rect.min.y + next.rect.max.y) / 2);
  w.g.publish("platform.pointer", testing::pointer_bytes(0, (next.rect.min.x + next.rect.max.x) / 2,
                                                         (next.rect.min.y + next.rect.max.y) / 2, 1));
  w.g.frame();
  w.g.publish("platform.pointer", testing::pointer_bytes(2, (next.rect.min.x + next.rect.max.x) / 2,
                                                         (next.rect.min.y + next.rect.max.y) / 2, 1));
  w.g.publish("platform.key", testing::key_bytes(13, true));  // J
  w.g.frame();
  EXPECT_EQ(w.value("pages"), "1");
  EXPECT_EQ(w.value("jumps"), "1");
  const UiNode two = w.find("button", "Page two");
  EXPECT_NEAR((two.rect.min.x + two.rect.max.x) / 2, screen.x / 2, 0.5) << "the new page, placed in its first frame";
}

// A paragraph in a card of a new page learns its width when the card is first placed and its height
// only when declared again: the first frame of the page is declared a third time, so the card is
// painted around all of its lines and the button below it stands clear of them.
TEST(UiLayout, TheFirstFrameOfAPageWithAWrappedParagraphIsPaintedWherePlaced) {
  testing::UiGame w("runs = runs + 1\n"
                    "quarlo.ui.column({inset = 'screen', align = 'center', gap = 2}, function()\n"
                    "  if page == 1 then if quarlo.ui.button('Next') then page = 2 end return end\n"
                    "  quarlo.ui.card({width = 40, title = 'About'}, function()\n"
                    "    quarlo.ui.text(string.rep('Settings are kept for the next time. ', 6))\n"
                    "  end)\n"
                    "  quarlo.ui.button('Back', {wide = true})\n"
                    "end)",
                    "runs = 0; page = 1");
  w.frames(2);
  w.click(w.find("button", "Next").rect);  // the click's frame ends the first page
  w.frames(1);
  const UiNode card = w.find("card", "About");
  const UiNode back = w.find("button", "Back");
  EXPECT_GT(card.rect.height(), 5 * 16) << "several lines";
  bool card_painted = false;
  float lowest_text = 0;
  for (const ui::DrawCmd& c : w.commands()) {
    card_painted = card_painted || (c.tag == ui::DrawTag::Rect && c.rect.rect == card.rect);
    if (c.tag == ui::DrawTag::Text && c.text.pos.y < back.rect.min.y) lowest_text = std::max(lowest_text, c.text.pos.y);
  }
  EXPECT_TRUE(card_painted) << "the card's face is painted at its placed rect";
  EXPECT_LT(lowest_text, card.rect.max.y) << "its last line inside it";
  const std::string runs = w.value("runs");
  w.frames(1);
  EXPECT_EQ(std::stoi(w.value("runs")) - std::stoi(runs), 1) << "a settled frame runs once";
}

// Where widgets meet, as the tree places them: a panel too short for its title, a scroll of 30 buttons
// and a footer keeps the title's line and lays the rest out under it, overflowing; every widget of a
// 160 px column with labels far too long for it stays inside the column.
TEST(UiLayout, AnOverfullPanelAndANarrowColumnKeepTheirWidgetsApart) {
  testing::UiGame w("quarlo.ui.row({inset = 1, gap = 1, align = 'start'}, function()\n"
                    "  quarlo.ui.panel({width = 14, height = 9}, function()\n"
                    "    quarlo.ui.text('Settings')\n"
                    "    quarlo.ui.scroll({height = 5}, function()\n"
                    "      for i = 1, 30 do quarlo.ui.button('Item ' .. i, {wide = true}) end\n"
                    "    end)\n"
                    "    quarlo.ui.text('Footer')\n"
                    "  end)\n"
                    "  quarlo.ui.column({width = 20, gap = 1}, function()\n"
                    "    quarlo.ui.tabs(t, 'tab', {'Audio settings', 'Video'})\n"
                    "    quarlo.ui.list_item('A list row with a very long label', {sub = 'and a long sub line under it'})\n"
                    "    quarlo.ui.card_btn('A card with a long title', {sub = 'and a long sub line', icon = 'flame'})\n"
                    "    quarlo.ui.menu_item('Continue the saved game', {note = 'Ctrl+Shift+C'})\n"
                    "    quarlo.ui.badge('A badge with many words')\n"
                    "    quarlo.ui.chip('A chip with many words', {removable = true})\n"
                    "  end)\n"
                    "  quarlo.ui.text('Next column')\n"
                    "end)",
                    "t = {tab = 1}");
  w.frames(3);
  const UiNode title = w.find("text", "Settings");
  const UiNode scroll = w.find("scroll", "");
  const UiNode footer = w.find("text", "Footer");
  EXPECT_GE(title.rect.height(), 16) << "the title keeps its line";
  EXPECT_GE(scroll.rect.min.y, title.rect.max.y);
  EXPECT_NEAR(scroll.rect.height(), 40, 0.01);
  EXPECT_GE(footer.rect.min.y, scroll.rect.max.y);
  EXPECT_GT(footer.rect.max.y, w.find("panel", "").rect.max.y) << "what does not fit overflows";

  const std::vector<UiNode> nodes = w.nodes();
  const UiNode column = w.find("column", "");
  ASSERT_NEAR(column.rect.width(), 160, 0.01);
  size_t inside = 0;
  for (const UiNode& n : nodes) {
    if (!n.parent || nodes[*n.parent].id != column.id) continue;
    ++inside;
    EXPECT_GE(n.rect.min.x, column.rect.min.x - 0.01) << n.kind << " " << n.label;
    EXPECT_LE(n.rect.max.x, column.rect.max.x + 0.01) << n.kind << " " << n.label;
  }
  EXPECT_EQ(inside, 6u);
  EXPECT_GE(w.find("text", "Next column").rect.min.x, column.rect.max.x);
}

TEST(UiScroll, AFocusedChildBelowTheViewportIsPulledIntoView) {
  LaidOut t;
  std::string code =
      "quarlo.ui.scroll({height = 12.5, width = 20, pad = 1}, function() "
      "  for i = 1, 6 do quarlo.ui.text('t' .. i) end quarlo.ui.probe_button('Deep') end)";
  ASSERT_EQ(t.run(code, 3), "ok");
  ASSERT_TRUE(focus_by_label(t.g.state(), "Deep"));
  t.g.frame();
  t.g.frame();
  t.g.frame();
  const UiNode& scroll = t.find("scroll");
  const UiNode& button = t.find("button", "Deep");
  EXPECT_EQ(button.rect.max.y, scroll.rect.max.y - 8);  // its bottom pad above the viewport's bottom
  EXPECT_TRUE(button.focused);
  // The wheel may take it out of view again; it stays there while the focus does not move.
  float pulled = button.rect.max.y;
  t.g.publish("platform.pointer", testing::pointer_bytes(4, 10, 10, 0, 0, 0, 0, 2));
  t.g.frame();
  t.g.frame();
  t.g.frame();
  EXPECT_EQ(t.find("button", "Deep").rect.max.y, pulled + 80);
  EXPECT_TRUE(t.find("button", "Deep").focused);
}

}  // namespace
}  // namespace quarlo::script

namespace quarlo::script {
namespace {

TEST(UiTeal, AGameOfBoxesGridsAndTextsChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local score = 0
function Game.load()
   quarlo.ui.theme("arcade")
end
function Game.ui()
   quarlo.ui.column({ inset = "screen", gap = 1, align = "center" }, function()
      quarlo.ui.text("Title", { role = "title", tone = "accent", icon = "star" })
      quarlo.ui.row(function()
         quarlo.ui.text(score, { numeric = true, align = "end" })
         quarlo.ui.spacer()
         quarlo.ui.spacer(0.5)
      end)
      quarlo.ui.panel({ pad = 2 }, function() quarlo.ui.text("in a panel") end)
      quarlo.ui.grid({ cols = 3, gap = 1 }, function()
         for i = 1, 6 do quarlo.ui.text("cell " .. tostring(i)) end
      end)
      quarlo.ui.scroll({ height = 20, inset = 2 }, function() quarlo.ui.text("long") end)
      quarlo.ui.column({ key = "empty" })
   end)
   if quarlo.ui.changed() then quarlo.ui.request_frame_in(0.5) end
end
return Game
)");
  EXPECT_TRUE(problems.empty()) << problems.front();
  const testing::MisuseCase cases[] = {
      {"unknown role", "quarlo.ui.text('a', { role = 'huge' })"},
      {"align outside the text choices", "quarlo.ui.text('a', { align = 'stretch' })"},
      {"an unknown icon", "quarlo.ui.text('a', { icon = 'heart' })"},
      {"a layout field of the wrong type", "quarlo.ui.column({ fill = 1 })"},
      {"cols on a column", "quarlo.ui.column({ cols = 2 })"},
      {"a body that is not a function", "quarlo.ui.row({}, 3)"},
      {"theme takes a name", "quarlo.ui.theme(3)"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
