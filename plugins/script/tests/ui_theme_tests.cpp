// ui_theme_tests.cpp: themes: the presets, theme files (all or nothing, in key order, confined to the
// game), colour strings, tones and when quarlo.ui.theme takes effect.
#include <gtest/gtest.h>

#include <filesystem>

#include "driven_game.h"
#include "ns/ui/theme.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "ui_probe.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

// The unknown slot message is compared in full, so this list must match the parser's slots in
// names and order. A slot added, renamed or moved there has to be changed here too.
constexpr const char* kSlots =
    "primary, primary_content, secondary, secondary_content, accent, accent_content, base_100, base_200, base_300, "
    "base_content, success, warning, error, info, surface_0, surface_1, surface_2, surface_3, text_muted, text_faint";

TEST(UiTheme, ColourStringsAreSixOrEightHexDigits) {
  struct Case {
    const char* text;
    std::optional<ui::Color> want;
  };
  // Red sits in the lowest byte and alpha in the highest: "#FF8A3C" becomes 0xFF3C8AFF, and a
  // trailing 80 replaces the top FF. Six digits mean full alpha. The "#+F8A3C" row has the right
  // length, but a sign is no hex digit even though many number parsers accept one.
  const Case cases[] = {
      {"#FF8A3C", 0xFF3C8AFFu}, {"#ff8a3c", 0xFF3C8AFFu}, {"#FF8A3C80", 0x803C8AFFu}, {"#FFF", std::nullopt},
      {"#FF8A3", std::nullopt}, {"#FF8A3C8", std::nullopt}, {"FF8A3C", std::nullopt}, {"#FF8G3C", std::nullopt},
      {"#+F8A3C", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_hex_color(c.text), c.want);
  }
}

TEST(UiTheme, FilesStartFromAPresetAndOverrideWholeOrNotAtAll) {
  ui::Theme slate = ui::dark_tokens(), arcade = ui::arcade_tokens();
  struct Case {
    const char* text;
    std::optional<ui::Theme> want;  // none: the error below
    std::string error;
  };
  // The expected themes are a preset with a single colour changed, so an override that disturbed
  // one of the other compared values would show.
  ui::Theme orange = slate;
  orange.primary = 0xFF3C8AFFu;
  ui::Theme translucent = arcade;
  // "#40302010" has red 40, green 30, blue 20 and alpha 10, stored as 0x10203040.
  translucent.text_faint = 0x10203040u;
  // A root that is an array and a base that is a number both give plain slate without an error,
  // whereas a base string that names no preset is refused. For "neutral" the value decides which
  // message appears: "blue" is reported as a bad colour, and only a valid colour gets as far as
  // the unknown slot message.
  const Case cases[] = {
      {"{}", slate, ""},
      {"[]", slate, ""},
      {"{\"base\": 3}", slate, ""},
      {"{\"base\": \"arcade\", \"colors\": {}}", arcade, ""},
      {"{\"base\": \"slate\", \"colors\": {\"primary\": \"#FF8A3C\"}}", orange, ""},
      {"{\"base\": \"arcade\", \"colors\": {\"text_faint\": \"#40302010\"}}", translucent, ""},
      {"{\"base\": \"Arcade\"}", std::nullopt, "theme file t.json: base \"Arcade\" is not a preset (\"slate\" or \"arcade\")"},
      {"{\"colors\": {\"primary\": 255}}", std::nullopt, "theme file t.json: colors.primary must be a \"#RRGGBB\" string"},
      {"{\"colors\": {\"primary\": \"#12\"}}", std::nullopt, "theme file t.json: colors.primary: \"#12\" is not #RRGGBB or #RRGGBBAA"},
      {"{\"colors\": {\"neutral\": \"#123456\"}}", std::nullopt,
       std::string("theme file t.json: unknown color slot \"neutral\" (slots: ") + kSlots + ")"},
      {"{\"colors\": {\"neutral\": \"blue\"}}", std::nullopt, "theme file t.json: colors.neutral: \"blue\" is not #RRGGBB or #RRGGBBAA"},
      // Two bad members: the first in byte order is reported, whatever the file's order.
      {"{\"colors\": {\"warning\": 1, \"accent\": \"x\"}}", std::nullopt, "theme file t.json: colors.accent: \"x\" is not #RRGGBB or #RRGGBBAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The file name passed here appears only in messages. The text comes in directly, so no file
    // is read.
    auto got = parse_theme_json(c.text, "t.json");
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      // These four values cover both overridden slots, one that no row overrides, and the preset's
      // name, which colour overrides leave alone.
      EXPECT_EQ(got->primary, c.want->primary);
      EXPECT_EQ(got->text_faint, c.want->text_faint);
      EXPECT_EQ(got->name, c.want->name);
      EXPECT_EQ(got->base_100, c.want->base_100);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  auto broken = parse_theme_json("{\"base\": ", "t.json");
  ASSERT_FALSE(broken);
  // Only the prefix is checked for broken JSON, as the rest of the text is not fixed by this test.
  EXPECT_TRUE(broken.error().starts_with("theme file t.json: ")) << broken.error();
}

// A file's colour recolours the tokens its preset derives from it, each keeping the preset's alpha;
// the other tokens keep the preset's values.
TEST(UiTheme, TokensDerivedFromAColourFollowTheFilesValue) {
  ui::Theme slate = ui::dark_tokens(), arcade = ui::arcade_tokens();
  using ui::rgba;
  struct Case {
    const char* text;
    // A pointer to member lets each row name the one token it checks.
    ui::Color ui::Theme::*token;
    ui::Color want;
  };
  // The rgba values are written as RRGGBBAA. For bevel_primary, arcade takes 60% of each channel
  // and drops the fraction: FF (255) gives 153 or 99, 8A (138) gives 82.8 and so 52, 3C (60) gives
  // 36 or 24. The surface_1 row has alpha 40 in the file, yet menu_row_fill keeps F0. The last
  // rows show that the links differ by preset: in slate, primary does not reach bevel_primary.
  const Case cases[] = {
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::focus_fill, rgba(0xFF8A3CFF)},
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::focus_ring, rgba(0xFF8A3CF2)},
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::focus_glow, rgba(0xFF8A3C8C)},
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::bevel_primary, rgba(0x995224FF)},
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::warning, arcade.warning},
      {"{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::menu_row_focus_text,
       arcade.menu_row_focus_text},
      {"{\"base\": \"arcade\", \"colors\": {\"primary_content\": \"#102030\"}}", &ui::Theme::menu_row_focus_text,
       rgba(0x102030FF)},
      {"{\"base\": \"arcade\", \"colors\": {\"surface_1\": \"#10203040\"}}", &ui::Theme::menu_row_fill, rgba(0x102030F0)},
      {"{\"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::focus_fill, rgba(0xFF8A3C1F)},
      {"{\"colors\": {\"primary\": \"#FF8A3C\"}}", &ui::Theme::bevel_primary, slate.bevel_primary},
      {"{\"colors\": {\"base_content\": \"#102030\"}}", &ui::Theme::menu_row_focus_text, rgba(0x102030FF)},
      {"{\"colors\": {\"accent\": \"#102030\"}}", &ui::Theme::focus_ring, slate.focus_ring},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_theme_json(c.text, "t.json");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got).*c.token, c.want);
  }
}

TEST(UiTheme, TonesNameThemeColours) {
  ui::Theme t = ui::arcade_tokens();
  // A value set only here means that tone 10 can match hud alone and not another token with an
  // equal colour.
  t.hud = 0x12345678u;
  EXPECT_EQ(tone_color(t, 10), t.hud);
  EXPECT_EQ(tone_color(t, 1), t.text_muted);
  EXPECT_EQ(tone_color(t, 11), t.base_content);
}

// Gives the name held by the theme in use, which for slate is "dark". A theme file keeps the name
// of its base preset, so this does not tell a file from its preset.
std::string applied_theme(DrivenGame& g) { return std::string(read_ui_state(g.state().ui.handle)->theme().name); }

TEST(UiTheme, ThemeCallsReadTheGamesFilesAndFailuresKeepTheTheme) {
  DrivenGame g(testing::ui_probe_game());
  g.dir().write("themes/warm.json", "{\"base\": \"arcade\", \"colors\": {\"primary\": \"#FF8A3C\"}}");
  g.dir().write("bad.json", "{\"colors\": {\"primary\": 3}}");
  // Placed beside the game folder, so that it can be reached by "../", by its absolute path and
  // through a link. It is based on arcade, so loading it by mistake would change the name from
  // "dark".
  std::filesystem::path outside = g.dir().root().parent_path() / "outside.json";
  {
    std::FILE* f = std::fopen(outside.c_str(), "w");
    std::fputs("{\"base\": \"arcade\"}", f);
    std::fclose(f);
  }
  // The link has an ordinary name inside the game folder and only its target lies outside, so the
  // name alone does not show that it must be refused.
  std::filesystem::create_symlink(outside, g.dir().root() / "link.json");
  EXPECT_EQ(g.eval("quarlo.ui.theme('themes/warm.json')"), "ok:");
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->theme().primary, 0xFF3C8AFFu);
  // theme_name keeps the argument as it was given, unlike the name inside the theme.
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->theme_name, "themes/warm.json");
  // Back to slate first, so that the checks in the loop have a known theme to compare with.
  EXPECT_EQ(g.eval("quarlo.ui.theme('slate')"), "ok:");
  const std::string head = "error: main.tl:1: quarlo.ui.theme: argument 1 (name) ";
  struct Case {
    const char* arg;
    std::string want;  // the message after the argument prefix; empty: only its start is checked below
  };
  // Names are matched exactly: case counts for the preset and for the .json ending, and a trailing
  // space is not trimmed. The number 5 is read as the text "5".
  const Case cases[] = {
      {"'Slate'", "expected \"slate\", \"arcade\" or a .json theme file, got \"Slate\""},
      {"'slate '", "expected \"slate\", \"arcade\" or a .json theme file, got \"slate \""},
      {"'x.JSON'", "expected \"slate\", \"arcade\" or a .json theme file, got \"x.JSON\""},
      {"5", "expected \"slate\", \"arcade\" or a .json theme file, got \"5\""},
      {"'bad.json'", "theme file bad.json: colors.primary must be a \"#RRGGBB\" string"},
      {"'missing.json'", ""},
      {"'../outside.json'", ""},
      {"'link.json'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string got = g.eval(std::string("quarlo.ui.theme(") + c.arg + ")");
    if (!c.want.empty()) {
      EXPECT_EQ(got, head + c.want);
    } else {
      // The reason after this prefix is left unchecked, because it differs between a file that is
      // missing and one outside the game.
      EXPECT_TRUE(got.starts_with(head + "cannot read theme file ")) << got;
    }
    EXPECT_EQ(applied_theme(g), "dark");  // the slate preset, unchanged by the failure
  }
  std::string absolute = g.eval("quarlo.ui.theme('" + outside.string() + "')");
  // An absolute path is refused too, and the message repeats it as given.
  EXPECT_TRUE(absolute.starts_with(head + "cannot read theme file " + outside.string() + ": ")) << absolute;
  EXPECT_EQ(applied_theme(g), "dark");
}

TEST(UiTheme, AThemeChosenInLoadShowsAtOnceAndInsideAFrameFromTheNext) {
  // load runs ahead of the first frame, so arcade must already be in use when that frame has been
  // drawn.
  DrivenGame g(testing::ui_probe_game("function Game.load() quarlo.ui.theme('arcade') end\n"));
  g.frame();
  EXPECT_EQ(applied_theme(g), "arcade");
  EXPECT_EQ(testing::ui_try(g, "seen = quarlo.ui.theme('slate')"), "ok");
  EXPECT_EQ(applied_theme(g), "arcade");  // the frame that asked kept the old theme
  // The new theme waits in pending_theme. Swapping it at once would draw one frame in two themes.
  EXPECT_TRUE(read_ui_state(g.state().ui.handle)->pending_theme);
  g.eval("probe = nil");
  // The waiting theme is taken over with this frame.
  g.frame();
  EXPECT_EQ(applied_theme(g), "dark");
}

}  // namespace
}  // namespace quarlo::script
