// Labels as they are painted, with the script's own fonts (widths from real glyph advances at the drawn
// scale): every widget that hugs its label or has room for it paints the label whole, in a column and in
// a row, in both themes and at UI scales 0.5 to 2; a widget squeezed narrower than its label paints it
// cut, and nothing it paints reaches past its column.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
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
  float y0 = 0;          // its top
};

// The text commands of the list the painter paints, each with its drawn extent.
std::vector<PaintedText> painted(DrivenGame& g) {
  UiRead s = read_ui_state(g.state().ui.handle);
  std::vector<PaintedText> out;
  for (const ui::DrawCmd& c : s->draw_list.commands) {
    if (c.tag != ui::DrawTag::Text) continue;
    std::string text(s->draw_list.text.substr(c.text.start, c.text.len));
    const float w = s->ui->text_measure->measure(c.text.font, text, c.text.size).x;
    out.push_back({text, c.text.pos.x, c.text.pos.x + w, c.text.pos.y});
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
  ui.tabs(p, 'tab', {'Audio settings'})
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

// The element tree of the game's last frame (recording turned on before its first frame).
std::vector<UiNode> tree_of(DrivenGame& g) { return read_ui_state(g.state().ui.handle)->last_tree.nodes; }

const UiNode* node(const std::vector<UiNode>& nodes, std::string_view kind, std::string_view label) {
  for (const UiNode& n : nodes) {
    if (n.kind == kind && n.label == label) return &n;
  }
  return nullptr;
}

const PaintedText* painted_text(const std::vector<PaintedText>& texts, std::string_view text) {
  for (const PaintedText& t : texts) {
    if (t.text == text) return &t;
  }
  return nullptr;
}

// What is painted starting inside `r` (one command, or one a character where the theme spaces letters),
// joined; an empty text when something starting inside it reaches past its right edge.
std::string painted_within(const std::vector<PaintedText>& texts, const ui::Rect& r) {
  std::string out;
  for (const PaintedText& t : texts) {
    if (t.x0 < r.min.x || t.x0 >= r.max.x || t.y0 < r.min.y || t.y0 >= r.max.y) continue;
    if (t.x1 > r.max.x + 0.5f) return {};
    out += t.text;
  }
  return out;
}

std::unique_ptr<DrivenGame> recorded_game(const std::string& ui, float scale, const char* theme) {
  auto g = std::make_unique<DrivenGame>(fit_game(ui, scale, theme));
  borrow_ui_state(g->state().ui.handle)->recording = true;
  for (int i = 0; i < 6; ++i) g->frame();  // the theme applied, the layout settled
  return g;
}

// Slider rows in a pause sheet keep their labels and hints whole: in a 50- or 45-unit sheet the slider
// gives up width beside its label; in a 36-unit one, where even the slider's least leaves too little,
// the label goes on a line of its own above the slider. Nothing (the value included) is painted past
// the sheet's padding.
TEST(UiFit, ASettingsRowKeepsItsLabelWholeBesideOrAboveItsControl) {
  const char* kSheet = R"(
ui.sheet({width = W}, function()
  ui.slider(p, 'v', {label = 'Mouse sensitivity', min = 1, max = 100})
  ui.slider(p, 'v', {label = 'Volume', hint = '0 mutes every sound', key = 'volume'})
end)
)";
  struct Case {
    int units;
    bool stacked;
  };
  for (const Case c : {Case{50, false}, Case{45, false}, Case{36, true}}) {
    for (const char* theme : {"slate", "arcade"}) {
      for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(fmt::format("{} units, {} at {}", c.units, theme, scale));
        auto g = recorded_game(fmt::format("W = {}{}", c.units, kSheet), scale, theme);
        const std::vector<PaintedText> texts = painted(*g);
        EXPECT_EQ(cuts(texts), 0u) << joined(texts);
        const std::vector<UiNode> tree = tree_of(*g);
        const UiNode* sheet = node(tree, "sheet", "");
        const UiNode* slider = node(tree, "slider", "Mouse sensitivity");
        const PaintedText* label = painted_text(texts, "Mouse sensitivity");
        ASSERT_TRUE(sheet && slider && label) << joined(texts);
        if (c.stacked) {
          EXPECT_GE(slider->rect.min.y, label->y0 + 16) << "under its label";
          EXPECT_LT(slider->rect.min.x, label->x1) << "on a line of its own";
        } else {
          EXPECT_GE(slider->rect.min.x, label->x1 + 24 - 0.5f) << "beside its label, a gap after it";
        }
        for (const PaintedText& t : texts) {
          EXPECT_LE(t.x1, sheet->rect.max.x - 24 + 0.5f) << t.text << " past the sheet's padding";
        }
      }
    }
  }
}

// The UI scale picker, a segmented control of four options, in a settings row of a 48-unit sheet at
// UI scales 1, 1.5 and 2 and in a 30-unit panel: every segment keeps its 64 units and its label whole.
// Without room even for that (a 24-unit panel) the control keeps its segments' least and its row
// overflows rather than cutting them.
TEST(UiFit, ASegmentedControlKeepsItsMinimumAndItsLabels) {
  const char* kPicker = R"(
p.scale = '125%'
local function picker() ui.segmented(p, 'scale', {label = 'UI scale', options = {'100%', '125%', '150%', '200%'}}) end
if W == 0 then ui.sheet({width = 48}, picker) else ui.panel({inset = 1, width = W}, picker) end
)";
  for (int units : {0, 30, 24}) {
    for (const char* theme : {"slate", "arcade"}) {
      for (float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(fmt::format("{} units, {} at {}", units, theme, scale));
        auto g = recorded_game(fmt::format("W = {}{}", units, kPicker), scale, theme);
        const std::vector<PaintedText> texts = painted(*g);
        EXPECT_EQ(cuts(texts), 0u) << joined(texts);
        const std::vector<UiNode> tree = tree_of(*g);
        for (const char* option : {"100%", "125%", "150%", "200%"}) {
          const UiNode* o = node(tree, "option", option);
          ASSERT_NE(o, nullptr) << option;
          EXPECT_GE(o->rect.width(), 64 - 0.01f) << option;
          EXPECT_EQ(painted_within(texts, o->rect), option) << "whole and inside its segment: " << joined(texts);
        }
      }
    }
  }
}

// A row of buttons with too little room gives up width from its longest labels first: the short ones
// keep theirs whole, the longest is cut by what the row lacks, and none is cut below its first few
// characters.
TEST(UiFit, AnOverfullRowCutsItsLongestLabelsFirst) {
  const char* kRow = R"(
ui.column({inset = 1, width = W}, function()
  ui.row({gap = 1}, function()
    ui.button('OK', {size = 'md'})
    ui.button('Back', {size = 'md'})
    ui.button('Save the game and quit to the title', {size = 'md'})
  end)
end)
)";
  for (const char* theme : {"slate", "arcade"}) {
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(fmt::format("{} at {}", theme, scale));
      auto roomy = recorded_game(std::string("W = 60") + kRow, scale, theme);
      auto narrow = recorded_game(std::string("W = 30") + kRow, scale, theme);
      const std::vector<UiNode> wide = tree_of(*roomy), short_row = tree_of(*narrow);
      for (const char* label : {"OK", "Back"}) {
        EXPECT_EQ(node(short_row, "button", label)->rect.width(), node(wide, "button", label)->rect.width()) << label;
      }
      const std::vector<PaintedText> texts = painted(*narrow);
      EXPECT_EQ(cuts(texts), 1u) << joined(texts);
      const float row_end = node(short_row, "row", "")->rect.max.x;
      EXPECT_NEAR(node(short_row, "button", "Save the game and quit to the title")->rect.max.x, row_end, 0.01f);
      EXPECT_LE(row_end, 8 + 240 + 0.01f);
    }
  }
}

// A text in a row beside a button wraps at its spaces and never breaks a word that fits its box
// ("£50,000" is always painted within one line); only a box narrower than the word alone breaks it.
TEST(UiFit, AWordIsBrokenOnlyWhereItAloneCannotFitItsLine) {
  const char* kPrice = R"(
ui.column({inset = 1, width = W}, function()
  ui.row({gap = 1}, function()
    ui.text('Price £50,000 a year')
    ui.button('Buy', {size = 'md'})
  end)
end)
)";
  for (const char* theme : {"slate", "arcade"}) {
    for (float scale : {1.0f, 2.0f}) {
      for (int units : {24, 16, 12}) {
        SCOPED_TRACE(fmt::format("{} units, {} at {}", units, theme, scale));
        auto g = recorded_game(fmt::format("W = {}{}", units, kPrice), scale, theme);
        const std::string all = joined(painted(*g));
        EXPECT_NE(all.find("£50,000"), std::string::npos) << "one line holds the whole word: " << all;
        const std::vector<UiNode> tree = tree_of(*g);
        const UiNode* text = node(tree, "text", "Price £50,000 a year");
        ASSERT_NE(text, nullptr);
        EXPECT_LE(text->rect.height(), 3 * 24) << "a line a word at most, never one a character";
      }
      // The button keeps its least and its row overflows, but the text wraps inside the column.
      auto thin = recorded_game(fmt::format("W = {}{}", 5, kPrice), scale, theme);
      const std::vector<UiNode> tree = tree_of(*thin);
      const UiNode* text = node(tree, "text", "Price £50,000 a year");
      ASSERT_NE(text, nullptr);
      EXPECT_LE(text->rect.max.x, 8 + 40 + 0.01f);
      for (const PaintedText& t : painted(*thin)) {
        if (t.x0 < text->rect.max.x) {
          EXPECT_LE(t.x1, text->rect.max.x + 0.5f) << t.text << " past its text's box";
        }
      }
    }
  }
}

// What is painted on an ellipsis's line and ends where it starts (one command, or one a character where
// the theme spaces letters), joined: the part of the text the cut kept.
std::string kept_before(const std::vector<PaintedText>& texts, const PaintedText& ellipsis) {
  std::string kept;
  float at = ellipsis.x0;
  for (size_t step = 0; step < texts.size(); ++step) {
    const PaintedText* before = nullptr;
    for (const PaintedText& t : texts) {
      if (&t != &ellipsis && std::fabs(t.y0 - ellipsis.y0) < 0.5f && t.x1 <= at + 0.5f && t.x1 > at - 4) before = &t;
    }
    if (before == nullptr) break;
    kept = before->text + kept;
    at = before->x0;
  }
  return kept;
}

size_t characters(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Settings rows and a row of buttons whose labels are wider than their column: a label is cut only by
// what it lacks, so every cut keeps the label's first characters before its ellipsis (never an
// ellipsis alone), whether the label stays beside its control or goes above it, and nothing painted
// runs past the column.
TEST(UiFit, ACutLabelKeepsItsFirstCharacters) {
  const char* kLong = R"(
ui.column({inset = 1, width = W, gap = 1}, function()
  ui.toggle(p, 'on', {label = 'Vibration on every hit and crash'})
  ui.slider(p, 'v', {label = 'Interface sound effects volume'})
  ui.segmented(p, 'd', {label = 'Difficulty of the whole campaign', options = {'easy', 'hard'}})
  ui.row({gap = 1}, function()
    ui.button('Continue the saved game', {size = 'md'})
    ui.button('Quit to the title screen', {size = 'md'})
  end)
end)
)";
  for (int units : {12, 16, 20, 28}) {
    for (const char* theme : {"slate", "arcade"}) {
      for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(fmt::format("{} units, {} at {}", units, theme, scale));
        auto g = recorded_game(fmt::format("W = {}{}", units, kLong), scale, theme);
        const std::vector<PaintedText> texts = painted(*g);
        EXPECT_GE(cuts(texts), 1u) << joined(texts);
        for (const PaintedText& t : texts) {
          if (t.text.find(ui::kEllipsis) == std::string::npos) continue;
          const std::string kept = t.text == ui::kEllipsis ? kept_before(texts, t) : t.text;
          EXPECT_GE(characters(kept), 3u + (t.text == ui::kEllipsis ? 0 : 1)) << "cut to " << kept << " in " << joined(texts);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quarlo::script::testing
