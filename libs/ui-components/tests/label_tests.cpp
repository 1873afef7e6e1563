// Full upper case and the tracked button label.
#include <gtest/gtest.h>

#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/upper_case.h"
#include "quarlo/ui_core/text_wrap.h"
#include "quarlo/ui_core/ui_context.h"
#include "ui_frames.h"

namespace quarlo::ui {
namespace {

TEST(UiUpperCase, OneCharacterMayBecomeSeveral) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"straße", "STRASSE"},
      {"\xEF\xAC\x81nal", "FINAL"},  // the fi ligature
      {"λόγος", "ΛΌΓΟΣ"},            // final sigma
      {"Play 2", "PLAY 2"},
      {"a\xFF" "b", "A\xFF" "B"},  // an ill-formed byte passes through
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(upper_case(c.in), c.out) << c.in;
}

TEST(UiButtonLabel, ArcadeLabelsAreUpperCasedAndTrackedOneCommandPerCharacter) {
  UiContext ui;
  const Theme arcade = arcade_tokens();
  const Theme dark = dark_tokens();
  EXPECT_EQ(letter_spacing(dark, 16), 0);
  EXPECT_FLOAT_EQ(letter_spacing(arcade, 16), 0.96f);
  EXPECT_EQ(button_label_text(arcade, "straße"), "STRASSE");
  EXPECT_EQ(button_label_text(dark, "straße"), "straße");

  ui.begin_frame(test::kDt, test::kScreen);
  const float plain = ui.text_measure->measure(0, "PLAY", 16).x;
  EXPECT_FLOAT_EQ(measure_button_label(ui, arcade, 0, "play", 16).x, plain + 3 * 0.96f);
  EXPECT_FLOAT_EQ(measure_button_label(ui, arcade, 0, "p", 16).x, ui.text_measure->measure(0, "P", 16).x);
  draw_button_label(ui, arcade, {10, 20}, "ok", 0xFFFFFFFF, 16, 0);
  draw_button_label(ui, dark, {10, 40}, "ok", 0xFFFFFFFF, 16, 0);
  const auto& cmds = ui.base_list.commands;
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(ui.base_list.text.substr(cmds[0].text.start, cmds[0].text.len), "O");
  EXPECT_EQ(ui.base_list.text.substr(cmds[1].text.start, cmds[1].text.len), "K");
  EXPECT_FLOAT_EQ(cmds[1].text.pos.x, 10 + 0.96f + ui.text_measure->measure(0, "O", 16).x);
  EXPECT_EQ(ui.base_list.text.substr(cmds[2].text.start, cmds[2].text.len), "ok");
  ui.end_frame();
}

// A width handed back a rounding error short of the label's measure keeps the label whole: half a device
// pixel, so more UI units at a small UI scale than at a large one. Short by more, it is cut; where not
// even the ellipsis fits, nothing is drawn.
TEST(UiButtonLabel, AFitAllowsHalfADevicePixelOfRounding) {
  struct Case {
    const char* name;
    float pixel_size;  // UI units per device pixel
    float short_by;    // UI units
    const char* want;
  };
  const Case cases[] = {
      {"a float's error at UI scale 1", 1, 0.00001f, "Open"},
      {"0.4 units at UI scale 1", 1, 0.4f, "Open"},
      {"0.4 units at UI scale 2 is most of a pixel", 0.5f, 0.4f, "Op|\xE2\x80\xA6"},
      {"0.9 units at UI scale 0.5", 2, 0.9f, "Open"},
      {"a whole pixel at UI scale 1", 1, 1, "Op|\xE2\x80\xA6"},
  };
  const Theme dark = dark_tokens();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiContext ui;
    ui.pixel_size = c.pixel_size;
    ui.begin_frame(test::kDt, test::kScreen);
    const float whole = measure_button_label(ui, dark, 0, "Open", 16).x;
    draw_fitted_label(ui, dark, {0, 0}, fit_button_label(ui, dark, 0, "Open", 16, whole - c.short_by), 0xFFFFFFFF, 16, 0);
    std::string drawn;
    for (const DrawCmd& d : ui.base_list.commands) drawn += (drawn.empty() ? "" : "|") + std::string(ui.base_list.text_of(d));
    EXPECT_EQ(drawn, c.want);
    EXPECT_EQ(fit_text(ui, 0, "Open", 16, 4).text, "") << "not even the ellipsis fits";
    EXPECT_FALSE(fit_text(ui, 0, "Open", 16, 4).cut);
    ui.end_frame();
  }
}

// A label given just the room of its lead keeps its first three characters before the ellipsis, also
// where a font kerns, so that a measure of several characters is narrower than theirs one at a time,
// and with letter spacing between them; a label of three characters or fewer leads with itself whole.
TEST(UiButtonLabel, ALabelGivenItsLeadKeepsItsFirstCharacters) {
  struct Case {
    const char* name;
    const char* text;
    float spacing;
    size_t kept;
  };
  const Case cases[] = {
      {"kerned pairs", "Quit to the title", 0, 3},
      {"kerned and letter-spaced", "QUIT TO THE TITLE", 0.96f, 3},
      {"a two-byte character among the three", "Ça va bien", 0, 4},
      {"no longer than its lead", "OK", 0, 2},
  };
  // 10 px a character, a pair of neighbours 1 px closer.
  auto kerned = [](std::string_view piece) {
    float n = 0;
    for (char c : piece) n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return n == 0 ? 0.0f : 10 * n - (n - 1);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float lead = lead_width(c.text, kerned, 3, c.spacing);
    EXPECT_EQ(ellipsis_cut(c.text, lead, kerned, 0, c.spacing), c.kept);
  }
}

}  // namespace
}  // namespace quarlo::ui
