// Labels as they are painted, with the script's own fonts (widths from real glyph advances at the drawn
// scale): every widget that hugs its label or has room for it paints the label whole, in a column and in
// a row, in both themes and at UI scales 0.5 to 2; a widget squeezed narrower than its label paints it
// cut, and nothing it paints reaches past its column.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/ui/ui_state.h"
#include "quarlo/ui_core/text_wrap.h"
#include "script_state.h"

namespace quarlo::script::testing {
namespace {

// A game whose Game.ui is `ui`, at a UI scale and in a theme, with the element tree recorded.
std::string fit_game(const std::string& ui, float scale, const char* theme) {
  return fmt::format(R"(quarlo = require('quarlo')
ui = quarlo.ui
p = {{v = 50, d = 'normal', on = true, tab = 1, lang = 'en'}}
local Game = {{}}
function Game.load() quarlo.window.set_ui_scale({}) ui.theme('{}') end
function Game.ui()
{}
end
return Game
)",
                     scale, theme, ui);
}

struct PaintedText {
  std::string text;
  float x0 = 0, x1 = 0;  // UI units
};

// The text commands of the list the painter paints, each with its drawn extent.
std::vector<PaintedText> painted(DrivenGame& g) {
  UiRead s = read_ui_state(g.state().ui.handle);
  std::vector<PaintedText> out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag != ui::DrawTag::Text) continue;
    std::string text(s->draw_list.text.substr(c.text.start, c.text.len));
    const float w = s->ui->text_measure->measure(c.text.font, text, c.text.size).x;
    out.push_back({text, c.text.pos.x, c.text.pos.x + w});
  }
  return out;
}

std::string joined(const std::vector<PaintedText>& texts) {
  std::string all;
  for (const PaintedText& t : texts) all += t.text + "|";
  return all;
}

size_t cuts(const std::vector<PaintedText>& texts) {
  size_t n = 0;
  for (const PaintedText& t : texts) n += t.text.find(ui::kEllipsis) != std::string::npos;
  return n;
}

// Every kind of labelled widget with room for its label; `group` lays a few out side by side.
constexpr const char* kRoomy = R"(
local variants = {'default', 'primary', 'secondary', 'ghost', 'outline', 'error'}
local function buttons()
  for _, v in ipairs(variants) do
    ui.button('Play', {variant = v, size = 'md'})
    ui.button('OK', {variant = v, icon = 'check'})
  end
  ui.button('Open', {size = 'sm'})
  ui.button('BACK', {size = 'lg'})
  ui.button('Ghost', {variant = 'ghost', size = 'sm', icon = 'star'})
end
local function others()
  ui.tab('Audio')
  ui.tab('Video', {icon = 'monitor', selected = true})
  ui.badge('New')
  ui.chip('Tag', {icon = 'star', removable = true})
  ui.card_btn('Start', {sub = 'New game', icon = 'flame'})
  ui.dropdown(p, 'lang', {'en', 'fr'}, {labels = {'English', 'French'}})
  ui.list_item('Help', {icon = 'star', sub = 'Keys'})
  ui.menu_item('Load', {icon = 'play', note = 'F9'})
  ui.toggle(p, 'on', {label = 'Music', key = 'music'})
end
ui.row({inset = 1, gap = 2, align = 'start'}, function()
  ui.column({gap = 1, align = 'start'}, function() buttons() others() end)
  ui.column({gap = 1, align = 'start'}, function()
    ui.row({gap = 1}, buttons)
    ui.row({gap = 1}, others)
    ui.list_item('Credits', {icon = 'star', sub = 'Who made it'})
    ui.tabs(p, 'tab', {'Sound', 'Picture', 'Keys'})
    ui.menu('m', function()
      ui.menu_item('Play', {icon = 'play', note = 'new game', primary = true})
      ui.menu_item('Settings', {icon = 'sliders'})
    end)
    ui.slider(p, 'v', {label = 'Volume', hint = '0 mutes it'})
    ui.segmented(p, 'd', {label = 'Difficulty', options = {'easy', 'normal', 'hard'}})
    ui.toggle(p, 'on', {label = 'Subtitles'})
  end)
end)
)";

TEST(UiFit, EveryLabelThatFitsIsPaintedWholeInBothThemesAtEveryScale) {
  for (const char* theme : {"slate", "arcade"}) {
    for (float scale : {0.5f, 1.0f, 1.5f, 2.0f}) {
      SCOPED_TRACE(fmt::format("{} at {}", theme, scale));
      DrivenGame g(fit_game(kRoomy, scale, theme));
      for (int i = 0; i < 6; ++i) g.frame();  // the theme applied, the focus eased in
      const std::vector<PaintedText> texts = painted(g);
      EXPECT_EQ(cuts(texts), 0u) << joined(texts);
      if (std::string_view(theme) == "slate") {
        const std::string all = joined(texts);
        for (const char* label : {"|Play|", "|OK|", "|Open|", "|BACK|", "|Ghost|", "|Audio|", "|Start|", "|English|",
                                  "|Credits|", "|Picture|", "|Settings|", "|Volume|", "|Difficulty|", "|Subtitles|",
                                  "|normal|", "|0 mutes it|", "|Help|", "|Keys|", "|Load|", "|F9|", "|Music|"}) {
          EXPECT_NE(("|" + all).find(label), std::string::npos) << label << " in " << all;
        }
      }
    }
  }
}

// Widgets in a column too narrow for their labels: each cuts its own text, and nothing painted runs past
// the column's right edge (8 px in from the screen's left, 10 units wide).
TEST(UiFit, AWidgetNarrowerThanItsLabelCutsItInsideItsOwnRect) {
  const char* kNarrow = R"(
ui.column({inset = 1, width = 10, gap = 1}, function()
  ui.button('Settings and more', {size = 'md'})
  ui.tabs(p, 'tab', {'Audio settings', 'Video'})
  ui.list_item('A list row with a very long label', {sub = 'and a long sub line under it'})
  ui.card_btn('A card with a long title', {sub = 'and a long sub line'})
  ui.menu_item('Continue the saved game', {note = 'Ctrl+Shift+C'})
  ui.badge('A badge with many words')
  ui.chip('A chip with many words', {removable = true})
end)
ui.text('Neighbour')
)";
  for (const char* theme : {"slate", "arcade"}) {
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(fmt::format("{} at {}", theme, scale));
      DrivenGame g(fit_game(kNarrow, scale, theme));
      for (int i = 0; i < 6; ++i) g.frame();
      const std::vector<PaintedText> texts = painted(g);
      EXPECT_GE(cuts(texts), 8u) << joined(texts);
      const float right = 8 + 80;
      for (const PaintedText& t : texts) {
        if (t.text == "Neighbour" || t.text == "NEIGHBOUR") continue;
        EXPECT_LE(t.x1, right + 0.5f) << t.text << " runs past its column: " << joined(texts);
      }
    }
  }
}

// Slider rows in a pause sheet: in a 400 px sheet the label and hint fit beside the slider; in a 360 px
// one the slider gives up width down to its least and the label takes everything up to one gap before
// it, so what is cut is cut for want of room, not for a gap left empty.
TEST(UiFit, ASettingsRowGivesItsLabelWhatTheControlDoesNotNeed) {
  const char* kSheet = R"(
ui.sheet({width = W}, function()
  ui.slider(p, 'v', {label = 'Mouse sensitivity', min = 1, max = 100})
  ui.slider(p, 'v', {label = 'Volume', hint = '0 mutes every sound', key = 'volume'})
end)
)";
  for (float scale : {1.0f, 1.5f}) {
    for (int units : {50, 45}) {
      SCOPED_TRACE(fmt::format("{} units at {}", units, scale));
      DrivenGame g(fit_game(std::string("W = ") + std::to_string(units) + kSheet, scale, "slate"));
      borrow_ui_state(g.state().ui.handle)->recording = true;
      for (int i = 0; i < 6; ++i) g.frame();
      const std::vector<PaintedText> texts = painted(g);
      if (units == 50) {
        EXPECT_EQ(cuts(texts), 0u) << joined(texts);
        continue;
      }
      EXPECT_GE(cuts(texts), 1u) << joined(texts);
      float slider_left = 0;
      for (const UiNode& n : read_ui_state(g.state().ui.handle)->last_tree.nodes) {
        if (n.kind == "slider" && n.label == "Mouse sensitivity") slider_left = n.rect.min.x;
      }
      float label_end = 0;  // the first row's label: its text, then its ellipsis
      for (const PaintedText& t : texts) {
        if (t.text.starts_with("Mouse") || (label_end > 0 && t.text == ui::kEllipsis && label_end < slider_left)) {
          label_end = std::max(label_end, t.x1);
        }
      }
      ASSERT_GT(slider_left, 0);
      EXPECT_GT(label_end, slider_left - 24 - 12) << "no more than a gap and a character's width left over";
      EXPECT_LE(label_end, slider_left - 24 + 0.5f) << "the gap before the slider stays";
    }
  }
}

}  // namespace
}  // namespace quarlo::script::testing
