// ui_containers_tests.cpp: cards, sheets, huds, disclosures, banners and notifications, driven with
// synthetic pointer messages and read back through the element tree and the frame's draw list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/ui/region_box.h"
#include "ns/ui/ui_state.h"
#include "script_state.h"
#include "teal_check.h"
#include "test_run.h"
#include "ui_probe.h"
#include "widget_game.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using testing::Widgets;

// The index of the first rect drawn with that fill; none when there is none.
std::optional<size_t> fill_index(Widgets& w, ui::Color fill) {
  // The rects come in drawing order, so a higher index is drawn later and lies on top. Colours
  // must match exactly, which is why callers build the expected fill with the same theme
  // functions.
  std::vector<ui::RectCmd> rects = w.rects();
  for (size_t i = 0; i < rects.size(); ++i) {
    if (rects[i].color == fill) return i;
  }
  return std::nullopt;
}

TEST(UiCard, AToneTintsTheBackgroundAndATitleIsItsFirstChild) {
  Widgets w("quarlo.ui.card({tone = 'error'}, function() quarlo.ui.text('body') end)\n"
            "quarlo.ui.card({title = 'Stats'}, function() quarlo.ui.text('inside') end)");
  w.g.frame();
  w.g.frame();
  ui::Theme theme = w.theme();
  // The tone is laid over the card's normal surface at alpha 20, so the fill to look for is the
  // mixed colour and not the theme's error colour.
  EXPECT_TRUE(fill_index(w, ui::mix_color(ui::with_alpha(theme.error, 20), theme.surface_2)));
  EXPECT_EQ(w.texts(), "bodyStatsinside");  // no heading for the untitled card
  UiNode titled = w.find("card", "Stats"), inside = w.find("text", "inside");
  // The body starts 68 px below the card's top. A change to the padding, the title's line height
  // or the gap shows up here.
  EXPECT_FLOAT_EQ(inside.rect.min.y - titled.rect.min.y, 24 + 28 + 16);  // pad, title line, gap
  EXPECT_EQ(w.find("card", "").kind, "card");
}

TEST(UiSheet, CoversTheScreenWithTheScrimAndBlocksPressesBeneath) {
  Widgets w("hit('under', quarlo.ui.button('Under'))\n"
            "if sheet then quarlo.ui.sheet(function() hit('inner', quarlo.ui.button('Inner')) end) end");
  w.g.frame();
  w.g.frame();
  UiNode under = w.find("button", "Under");
  // A click that counts before the sheet opens shows that the button works at this place. When the
  // same click adds nothing later, the sheet must have taken it.
  w.click(under.rect);
  EXPECT_EQ(w.hits("under"), 1);

  w.g.eval("sheet = true");
  w.g.frame();
  w.g.frame();
  ui::Vec2 screen = read_ui_state(w.g.state().ui.handle)->ui->screen;
  std::optional<size_t> scrim = fill_index(w, w.theme().scrim);
  ASSERT_TRUE(scrim);
  // The scrim has to span the whole screen; a strip left uncovered would let presses through to
  // the widgets beneath.
  ui::Rect covered = w.rects()[*scrim].rect;
  EXPECT_FLOAT_EQ(covered.width(), screen.x);
  EXPECT_FLOAT_EQ(covered.height(), screen.y);
  UiNode inner = w.find("button", "Inner");
  EXPECT_NEAR((inner.rect.min.x + inner.rect.max.x) / 2, screen.x / 2, 1);
  EXPECT_NEAR((inner.rect.min.y + inner.rect.max.y) / 2, screen.y / 2, 1);
  // The button beneath is still declared in every frame, so only the sheet keeps this press from
  // it. The click on the inner button then shows that the sheet's own content still gets presses.
  w.click(under.rect);
  EXPECT_EQ(w.hits("under"), 1);
  w.click(inner.rect);
  EXPECT_EQ(w.hits("inner"), 1);
}

TEST(UiHud, PinsItsChildrenToTheRegion24PxIn) {
  Widgets w("quarlo.ui.hud('bottom_right', function() quarlo.ui.badge('one'); quarlo.ui.badge('two') end)\n"
            "quarlo.ui.hud('top_left', function() quarlo.ui.badge('corner') end)");
  w.g.frame();
  w.g.frame();
  ui::Vec2 screen = read_ui_state(w.g.state().ui.handle)->ui->screen;
  UiNode one = w.find("badge", "one"), two = w.find("badge", "two"), corner = w.find("badge", "corner");
  // The last child touches the bottom margin, so the stack grows upwards from the corner while its
  // children keep their order: "one" ends above "two".
  EXPECT_FLOAT_EQ(two.rect.max.y, screen.y - 24);
  EXPECT_FLOAT_EQ(two.rect.max.x, screen.x - 24);
  EXPECT_LE(one.rect.max.y, two.rect.min.y);  // declaration order, top to bottom
  EXPECT_FLOAT_EQ(corner.rect.min.x, 24);
  EXPECT_FLOAT_EQ(corner.rect.min.y, 24);
}

// The rect of a 50 x 20 item in the region box, over two frames so the layout settles.
ui::Rect region_item(UiState& s, size_t region, float margin) {
  ui::Rect item;
  // The first pass only lets the region box learn the size of its content; the rect of the second
  // pass overwrites it and is the one returned.
  for (int frame = 0; frame < 2; ++frame) {
    s.begin_frame({800, 600}, {}, {}, 1, 1.0f / 60);
    RegionBox box = open_region_box(s, region, margin);
    item = s.ui->allocate_rect({50, 20});
    close_region_box(s, box);
    s.end_frame(nullptr);
  }
  return item;
}

// Insets add to the margin on their own side. With 800 x 600 the bottom right item ends at (746,
// 556) and the top left one starts at (34, 28). The centre is that of the area between the insets,
// so x is 10 + 760 / 2 = 390 and not 400.
TEST(UiRegionBox, KeepsTheMarginPlusTheSafeAreaInsets) {
  UiState s;
  s.insets = {10, 4, 30, 20};  // left, top, right, bottom
  ui::Rect br = region_item(s, kRegionBottomRight, 24);
  EXPECT_FLOAT_EQ(br.max.x, 800 - 24 - 30);
  EXPECT_FLOAT_EQ(br.max.y, 600 - 24 - 20);
  ui::Rect tl = region_item(s, 0, 24);
  EXPECT_FLOAT_EQ(tl.min.x, 24 + 10);
  EXPECT_FLOAT_EQ(tl.min.y, 24 + 4);
  ui::Rect centre = region_item(s, kRegionCenter, 0);
  EXPECT_FLOAT_EQ((centre.min.x + centre.max.x) / 2, 10 + (800 - 10 - 30) / 2.0f);
}

TEST(UiHud, AHudAfterASheetDrawsAboveTheScrim) {
  Widgets w("quarlo.ui.sheet(function() quarlo.ui.text('in sheet') end)\n"
            "quarlo.ui.hud('top', function() quarlo.ui.badge('over', {variant = 'success'}) end)");
  w.g.frame();
  w.g.frame();
  std::optional<size_t> scrim = fill_index(w, w.theme().scrim);
  std::optional<size_t> badge = fill_index(w, ui::with_alpha(w.theme().success, 36));
  ASSERT_TRUE(scrim && badge);
  // Fills are compared by their place in the draw list: the badge must come after the scrim, or
  // the sheet declared first would dim it.
  EXPECT_GT(*badge, *scrim);
}

TEST(UiContainers, ArgumentFaultsComeBeforeAnythingOpens) {
  // The hud calls pass no body either, yet the text is about the region: arguments are checked in
  // order, from the first. In the disclosure case the table itself is fine and the fault is that
  // open holds a number, so the text names the field argument.
  const testing::UiErrorCase cases[] = {
      {"quarlo.ui.hud('middle')",
       "quarlo.ui.hud: argument 1 (region) expected one of top_left, top, top_right, left, center, right, "
       "bottom_left, bottom, bottom_right, got \"middle\""},
      {"quarlo.ui.hud(3)", "quarlo.ui.hud: argument 1 (region) expected string, got number"},
      {"quarlo.ui.hud()", "quarlo.ui.hud: argument 1 (region) expected string, got nil"},
      {"quarlo.ui.card({tone = 'red'})", "quarlo.ui.card: argument 1 (props) field tone"},
      {"quarlo.ui.sheet({title = 'x'})", "quarlo.ui.sheet: argument 1 (props) unknown field"},
      {"quarlo.ui.disclosure({open = 1}, 'open', 'More')", "quarlo.ui.disclosure: argument 2 (field)"},
      {"quarlo.ui.banner('hi', {variant = 'loud'})", "quarlo.ui.banner: argument 2 (props) field variant"},
      {"quarlo.ui.notification(nil)", "quarlo.ui.notification: argument 1 (text)"},
  };
  DrivenGame g(testing::ui_probe_game());
  testing::expect_ui_errors(g, cases);
  // This call runs from an eval and not inside Game.ui, so it must be refused although its
  // arguments are valid.
  EXPECT_NE(g.eval("quarlo.ui.card()").find("called outside Game.ui"), std::string::npos);
}

TEST(UiContainers, ABodysErrorComesOutOnceEverythingIsClosed) {
  // Each pcall stands for a game that catches a body's error and goes on declaring widgets. A
  // container left open by the error would take in whatever is declared next.
  Widgets w("for _, open in ipairs({'card', 'sheet', 'hud'}) do\n"
            "  local ok, e\n"
            "  if open == 'hud' then ok, e = pcall(quarlo.ui.hud, 'top', function() error('in ' .. open) end)\n"
            "  else ok, e = pcall(quarlo.ui[open], function() error('in ' .. open) end) end\n"
            "  errors = (errors or '') .. tostring(e) .. ';'\n"
            "end\n"
            "quarlo.ui.button('After')");
  w.g.frame();
  w.g.frame();
  std::string errors = w.g.eval("local e = errors; errors = nil; return e");
  for (const char* kind : {"in card", "in sheet", "in hud"}) EXPECT_NE(errors.find(kind), std::string::npos) << errors;
  UiNode after = w.find("button", "After");
  // The button has no parent only if the card, the sheet and the hud were all closed again after
  // their errors.
  EXPECT_FALSE(after.parent);
}

// The body counts its runs in shown and changed() counts writes in changes. Closed, the body does
// not run at all, so shown is still nil after two frames.
TEST(UiDisclosure, AClickShowsTheBodyTheSameFrameAndWritesTheField) {
  Widgets w("quarlo.ui.disclosure(state, 'open', 'More', function() shown = (shown or 0) + 1 end)\n"
            "if quarlo.ui.changed() then changes = (changes or 0) + 1 end");
  w.g.eval("state = {open = false}");
  w.g.frame();
  w.g.frame();
  EXPECT_EQ(w.g.eval("return shown"), "ok: nil");
  UiNode heading = w.find("disclosure", "More");
  EXPECT_EQ(std::get<bool>(heading.value), false);
  // The body runs from the frame of the release on, twice in that frame: its new content is placed,
  // then drawn where it was placed.
  w.click(heading.rect);
  EXPECT_EQ(w.g.eval("return state.open, shown, changes"), "ok: true, 2, 1");
  EXPECT_EQ(std::get<bool>(w.find("disclosure", "More").value), true);
  w.g.frame();
  EXPECT_EQ(w.g.eval("return state.open, shown, changes"), "ok: true, 3, 1");  // written once
}

TEST(UiDisclosure, TheFieldIsWrittenBeforeTheBodysErrorIsRaised) {
  Widgets w("local ok, e = pcall(quarlo.ui.disclosure, state, 'open', 'More', function() error('boom') end)\n"
            "message = tostring(e)");
  // The disclosure starts open, so the body runs and raises in the first frame without a click.
  // The error must get through to the game's own pcall.
  w.g.eval("state = {open = true}");
  w.g.frame();
  EXPECT_NE(w.g.eval("return message").find("boom"), std::string::npos);
  EXPECT_EQ(w.g.eval("return state.open"), "ok: true");
}

TEST(UiBanner, ADismissableBannerIsDismissedByItsButtonAndStaysGone) {
  Widgets w("quarlo.ui.column(function()\n"
            "  hit('gone', quarlo.ui.banner('Saved', {variant = 'success'}))\n"
            "  hit('stays', quarlo.ui.notification('Offline', {dismissable = false}))\n"
            "end)");
  w.g.frame();
  w.g.frame();
  UiNode banner = w.find("banner", "Saved"), note = w.find("notification", "Offline");
  // The value in the tree tells whether the banner was dismissed; it starts out false.
  EXPECT_EQ(std::get<bool>(banner.value), false);
  EXPECT_GT(banner.rect.height(), 0);
  // The dismiss button sits at the banner's right end.
  ui::Rect button{{banner.rect.max.x - 28, banner.rect.min.y}, {banner.rect.max.x - 4, banner.rect.max.y}};
  // The exact place of the button is not known here, so a strip 24 px wide is clicked and moved
  // left by 4 px until the banner reports its dismissal, ten tries at most.
  for (float dx = 0; dx < 40 && w.hits("gone") == 0; dx += 4) {
    w.click(ui::Rect{{button.min.x - dx, button.min.y}, {button.max.x - dx, button.max.y}});
  }
  int first = w.hits("gone");
  // A click may take more than one frame, and a dismissed banner returns true in each of them. The
  // count is therefore only checked to be at least 1 and then to grow by one with the next frame.
  EXPECT_GE(first, 1);
  w.g.frame();
  EXPECT_EQ(w.hits("gone"), first + 1);  // true on every later frame too
  // The banner call is still made every frame, so its label must be missing from the tree and from
  // the drawn text because of the dismissal alone. The notification beside it has to stay.
  bool listed = false;  // what is no longer on screen is no longer in the tree
  for (const UiNode& n : w.nodes()) listed = listed || (n.kind == "banner" && n.label == "Saved");
  EXPECT_FALSE(listed);
  EXPECT_EQ(w.texts().find("Saved"), std::string::npos);
  EXPECT_NE(w.texts().find("Offline"), std::string::npos);

  // Clicking all over the notification without a dismiss button never dismisses it.
  for (float fx : {0.2f, 0.5f, 0.9f, 0.98f}) {
    w.click(ui::Rect{{note.rect.min.x + note.rect.width() * fx, note.rect.min.y},
                     {note.rect.min.x + note.rect.width() * fx + 1, note.rect.max.y}});
  }
  EXPECT_EQ(w.hits("stays"), 0);
}

// A pad's A on a focused dismiss button dismisses its banner or notification, as Enter does.
TEST(UiBanner, ThePadsConfirmOnTheDismissButtonDismisses) {
  const char* game = R"(local quarlo = require("quarlo")
local Game = {}
function Game.ui()
  quarlo.ui.column(function()
    gone = quarlo.ui.notification("Offline")
  end)
end
return Game
)";
  // One step runs before the focus so that the button exists, and one after it so that the focus
  // shows in the tree. The result is read from the global gone, which the game sets in each ui
  // call. A find for something absent raises, hence the pcall around it.
  const char* tests = R"(local t = require("quarlo").test
t.test("dismiss", function()
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  t.focus("dismiss")
  t.step(g, 1 / 60)
  t.expect(t.find("dismiss").focused, "focused")
  t.press("gamepad_a", 1 / 60)
  t.step(g, 2 / 60)
  t.expect_eq(gone, true)
  t.expect(not pcall(t.find, "Offline"), "gone from the tree")
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  // The full text is compared, so a run that stops at the frame limit without a result fails as
  // well: it would give an empty text.
  EXPECT_EQ(run.results_text(), "dismiss: ok");
}

TEST(UiTeal, AGameOfContainersChecksAgainstTheDeclarations) {
  testing::GameDir dir;
  // The game uses each container with valid options, so any problem reported means that the
  // declarations refuse a call they should accept.
  std::vector<std::string> problems = testing::check_teal_main(dir, R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local settings = { more = false }
function Game.ui()
   quarlo.ui.card({ title = "Run", tone = "accent", pad = 2 }, function()
      quarlo.ui.disclosure(settings, "more", "Details", function() quarlo.ui.text("...") end)
   end)
   quarlo.ui.hud("top_right", function() quarlo.ui.badge("x2") end)
   if quarlo.ui.banner("Saved", { variant = "success" }) then settings.more = false end
   quarlo.ui.notification("Offline", { dismissable = false })
   quarlo.ui.sheet({ width = 40 }, function() quarlo.ui.text("Paused") end)
end
return Game
)");
  // The message is only built when the check fails, and then the list has an entry, so front() is
  // not called on an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The opposite check: each snippet misuses one declaration and must be reported. Without these,
  // declarations loose enough to accept anything would pass the check above.
  const testing::MisuseCase cases[] = {
      {"hud regions are named", "quarlo.ui.hud('middle')"},
      {"a card's tone is a tone", "quarlo.ui.card({ tone = 'red' })"},
      {"banner returns a boolean", "local n: number = quarlo.ui.banner('a')"},
  };
  testing::expect_check_errors_at_their_line(cases);
}

}  // namespace
}  // namespace quarlo::script
