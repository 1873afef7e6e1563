// ui_state_tests.cpp: the script UI's state (navigation, repeats, confirm) and, through a driven game,
// the quarlo.ui call frame, the UI frame around Game.ui, frame requests and the icon atlas.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "driven_game.h"
#include "fonts/font_state.h"
#include "input_messages.h"
#include "ns/input/input_side.h"
#include "ns/ui/ids.h"
#include "plugin_state.h"
#include "reload.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/render/render_frame.h"
#include "quarlo/ui_core/text_field.h"
#include "script_state.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

constexpr float kUiStateDt = 1.0f / 60.0f;

struct Stop {
  float x, y;  // top-left of a w x 20 rect
  bool in_menu = true;
  bool adjustable = false;
  float w = 100;
};

// Draws `stops` as one UI frame (ids 1..n, in order) with the given presses, and returns the focus after.
uint64_t ui_frame(UiState& s, const std::vector<Stop>& stops, std::array<bool, 7> presses = {},
                  std::array<bool, 4> holds = {}, float dt = kUiStateDt) {
  s.begin_frame({800, 600}, presses, holds, 1, dt);
  s.push_scope(0xABC, true);
  for (size_t i = 0; i < stops.size(); ++i) {
    const Stop& st = stops[i];
    if (!st.in_menu) s.push_scope(0xDEF, false), s.scopes.back().menu = 0;
    s.add_focus_stop(i + 1, ui::Rect{{st.x, st.y}, {st.x + st.w, st.y + 20}}, st.adjustable);
    if (!st.in_menu) s.pop_scope();
  }
  s.pop_scope();
  s.end_frame(nullptr);
  return s.ui->focus;
}

std::array<bool, 7> press(size_t action) {
  std::array<bool, 7> p{};
  p[action] = true;
  return p;
}

TEST(UiNavigation, MovesBetweenTheStopsOfAMenu) {
  const std::vector<Stop> column = {{0, 0}, {0, 40}, {0, 80}};
  struct Case {
    const char* name;
    std::vector<Stop> stops;
    uint64_t focus_before;  // 0: nothing focused
    size_t action;
    uint64_t want;
  };
  const Case cases[] = {
      {"nothing focused: down gives the first", column, 0, kNavDown, 1},
      {"nothing focused: up gives the last", column, 0, kNavUp, 3},
      {"down to the next", column, 1, kNavDown, 2},
      {"down on the last wraps to the first", column, 3, kNavDown, 1},
      {"up on the first wraps to the last", column, 1, kNavUp, 3},
      {"right in a column does nothing", column, 2, kNavRight, 2},
      {"a stop 1 px ahead is skipped", {{0, 0}, {0, 1}}, 1, kNavDown, 1},
      {"a stop 1.5 px ahead is chosen", {{0, 0}, {0, 1.5f}}, 1, kNavDown, 2},
      {"left on an adjustable stop stays", {{100, 0, true, true}, {0, 0}}, 1, kNavLeft, 1},
      {"sideways distance counts twice", {{0, 0}, {0, 100}, {80, 50}}, 1, kNavDown, 2},
      // Rows of unlike widths: what counts sideways is how far a centre lies outside the current span.
      {"down from a wide row to the narrow stop under it, not the farther one in its middle",
       {{0, 0, true, false, 300}, {0, 40}, {100, 80}}, 1, kNavDown, 2},
      {"right from a button: not the wider stop above it, which starts where it starts",
       {{0, 20, true, false, 80}, {0, 0}, {90, 20}}, 1, kNavRight, 3},
      {"left from a button: the one beside it, not the row above reaching past both",
       {{90, 20, true, false, 120}, {0, 0, true, false, 100}, {0, 20, true, false, 80}}, 1, kNavLeft, 3},
      // A narrow stop over a wide row: the row is in line with it, its centre far to the side or not.
      {"down from a narrow stop to the wide row under it, not the narrow stop past the row",
       {{0, 0, true, false, 80}, {0, 40, true, false, 320}, {0, 80, true, false, 80}}, 1, kNavDown, 2},
      {"up from a narrow stop to the wide row over it, not the narrow stop past the row",
       {{0, 0, true, false, 80}, {0, 40, true, false, 320}, {0, 80, true, false, 80}}, 3, kNavUp, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiState s;
    ui_frame(s, c.stops);
    s.ui->focus = c.focus_before;
    EXPECT_EQ(ui_frame(s, c.stops, press(c.action)), c.want);
  }
}

TEST(UiNavigation, NeedsAMenuAndStaysOnTheTopLayer) {
  UiState s;
  std::vector<Stop> plain = {{0, 0, false}, {0, 40, false}};
  ui_frame(s, plain);
  s.ui->focus = 0;
  EXPECT_EQ(ui_frame(s, plain, press(kNavDown)), 0u);  // no menu on screen: nothing moves

  // A modal's menu (overlay depth 1) over a base-layer menu: only the modal's stops are candidates.
  auto frame = [&](std::array<bool, 7> presses) {
    s.begin_frame({800, 600}, presses, {}, 1, kUiStateDt);
    s.push_scope(0x1, true);
    s.add_focus_stop(1, ui::Rect{{0, 0}, {100, 20}}, false);
    s.add_focus_stop(2, ui::Rect{{0, 40}, {100, 60}}, false);
    s.pop_scope();
    s.ui->overlay_begin(ui::Rect{{0, 0}, {800, 600}});
    s.push_scope(0x2, true);
    s.add_focus_stop(3, ui::Rect{{0, 100}, {100, 120}}, false);
    s.add_focus_stop(4, ui::Rect{{0, 140}, {100, 160}}, false);
    s.pop_scope();
    s.ui->overlay_end();
    s.end_frame(nullptr);
    return s.ui->focus;
  };
  frame({});
  EXPECT_EQ(s.ui->focus, 3u);  // focus repair: the entry of the topmost menu
  EXPECT_EQ(frame(press(kNavDown)), 4u);
  EXPECT_EQ(frame(press(kNavDown)), 3u);  // wraps inside the modal, never to the base layer
}

TEST(UiNavigation, AHeldDirectionRepeatsAfterADelayThenSteadily) {
  UiState s;
  std::vector<Stop> tall;
  for (int i = 0; i < 40; ++i) tall.push_back({0, 40.0f * i});
  ui_frame(s, tall);
  s.ui->focus = 1;
  std::array<bool, 4> held{};
  held[kNavDown] = true;
  std::vector<int> fired_at;  // frame numbers (of 0.02 s each) in which focus moved
  uint64_t before = s.ui->focus;
  for (int f = 0; f <= 30; ++f) {
    uint64_t now = ui_frame(s, tall, f == 0 ? press(kNavDown) : std::array<bool, 7>{}, held, 0.02f);
    if (now != before) fired_at.push_back(f);
    before = now;
  }
  // The press at 0, then 0.4 s, 0.48 s, 0.56 s of holding.
  EXPECT_EQ(fired_at, (std::vector<int>{0, 20, 24, 28}));
}

TEST(UiNavigation, ConfirmActivatesOnlyWhenNotTheToolkitsOwnKey) {
  const uint16_t kEnter = 40;
  for (bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "Enter" : "gamepad confirm");
    UiState s;
    s.ui->focus = 7;
    if (enter) s.ui->push_key(ui::UiKeyEvent{kEnter, 0, 0, true, false});
    s.begin_frame({800, 600}, press(kConfirm), {}, 1, kUiStateDt);
    EXPECT_EQ(s.confirm_activates(7), !enter);
    EXPECT_FALSE(s.confirm_activates(8));
    s.end_frame(nullptr);
  }
}

TEST(UiNavigation, AFocusedTextBoxKeepsOnlyArrowKeyMoves) {
  UiState s;
  std::vector<Stop> column = {{0, 0}, {0, 40}};
  ui_frame(s, column);
  s.ui->focus = 1;
  s.begin_frame({800, 600}, {}, {}, 1, kUiStateDt);
  s.push_scope(0xABC, true);
  s.add_focus_stop(1, ui::Rect{{0, 0}, {100, 20}}, false);
  s.mark_text_box(1);
  s.add_focus_stop(2, ui::Rect{{0, 40}, {100, 60}}, false);
  s.pop_scope();
  s.end_frame(nullptr);
  // navigate_down fired by a letter bound to it: no move.
  s.begin_frame({800, 600}, press(kNavDown), {}, 1, kUiStateDt);
  EXPECT_FALSE(s.actions[kNavDown]);
  s.end_frame(nullptr);
  s.ui->push_key(ui::UiKeyEvent{81, 0, 0, true, false});  // the Down arrow
  s.begin_frame({800, 600}, press(kNavDown), {}, 1, kUiStateDt);
  EXPECT_TRUE(s.actions[kNavDown]);
  s.end_frame(nullptr);
}

TEST(UiState, InertSectionsHideInputAndRestoreIt) {
  UiState s;
  s.ui->push_pointer(ui::UiPointerEvent{0, false, ui::PointerPhase::Move, 0, {50, 60}, {}});
  s.begin_frame({800, 600}, press(kBack), {}, 1, kUiStateDt);
  EXPECT_TRUE(s.back_pressed());
  s.begin_inert();
  EXPECT_FALSE(s.back_pressed());
  EXPECT_EQ(s.ui->pointer.pos.x, -1000000.0f);
  s.add_focus_stop(5, ui::Rect{{0, 0}, {1, 1}}, false);
  EXPECT_EQ(s.element_count(), 0u);  // nothing inside takes focus
  s.end_inert();
  EXPECT_EQ(s.ui->pointer.pos.x, 50.0f);
  s.begin_inert();
  s.end_frame(nullptr);  // the frame's end closes a section left open
  EXPECT_EQ(s.inert_depth, 0u);
}

TEST(UiState, AnimationsUntouchedForLongAreDropped) {
  UiState s;
  for (uint64_t f = 1; f <= 480; ++f) {
    s.begin_frame({800, 600}, {}, {}, 1, kUiStateDt);
    if (f == 1) s.animate(11, true, 100);
    if (f <= 239) s.animate(12, true, 100);
    s.end_frame(nullptr);
    if (f == 240) {
      EXPECT_EQ(s.anims.size(), 2u);  // 11 is 239 frames old: kept at the first pruning
    }
  }
  EXPECT_EQ(s.anims.count(11), 0u);
  EXPECT_EQ(s.anims.count(12), 0u);
}

TEST(UiState, ThemeSetInAFrameWaitsForTheNext) {
  UiState s;
  ui::Theme arcade = ui::arcade_tokens();
  s.begin_frame({800, 600}, {}, {}, 1, kUiStateDt);
  s.set_theme("arcade", arcade);
  EXPECT_NE(s.theme().primary, arcade.primary);
  s.end_frame(nullptr);
  s.begin_frame({800, 600}, {}, {}, 1, kUiStateDt);
  EXPECT_EQ(s.theme().primary, arcade.primary);
  s.end_frame(nullptr);
  s.set_theme("slate", ui::dark_tokens());  // outside a frame: at once
  EXPECT_EQ(s.theme().primary, ui::dark_tokens().primary);
}

TEST(UiState, SafeInsetsLoseWhatTheLetterboxCovers) {
  struct Case {
    float margin;
    float want;
  };
  for (Case c : {Case{30, 5}, Case{50, 0}}) {
    SCOPED_TRACE(c.margin);
    ScriptState s;
    s.window.surface_pixels = {1000, 600 + 2 * c.margin};
    s.window.safe_insets = {0, 40, 0, 0};
    render::ViewTransform view;
    view.offset = {0, c.margin};
    view.view_size = {500, 300};
    view.scale = 2;
    EXPECT_FLOAT_EQ(ui_safe_insets(s, view)[1], c.want);
  }
}

TEST(UiState, TextIsMeasuredWithTheScriptFontsOnceTheirFacesParsed) {
  UiState s;
  EXPECT_EQ(s.ui->measure_text("Hello", 16).x, 40);  // no fonts: 5 characters x 16 x 0.5
  s.fonts = std::make_shared<FontState>(FontState::empty());
  s.install_text_measure();
  EXPECT_EQ(s.ui->measure_text("Hello", 16).x, 40);  // fonts without faces: still the estimate
  s.fonts = std::make_shared<FontState>(FontState::with_faces());
  s.reset();  // keeps the fonts
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    s.begin_frame({800, 600}, {}, {}, scale, kUiStateDt);
    ui::Vec2 m = s.ui->measure_text("Hello", 16);
    s.end_frame(nullptr);
    EXPECT_FLOAT_EQ(m.x, measure_text(*s.fonts, false, "Hello", 16, scale));
    EXPECT_NE(m.x, 40);
    EXPECT_EQ(m.y, 16);
  }
}

// --- through a driven game --------------------------------------------------------------------------

// A game whose table holds the given functions (line 3 is the first of them).
std::string game(const std::string& functions) {
  return "quarlo = require('quarlo')\nGame = {}\n" + functions + "return Game\n";
}

TEST(UiCallFrame, RefusesOutsideGameUiAndAsksForTheAtlasOnce) {
  DrivenGame g(game("function Game.update() ok, err = pcall(function() return quarlo.ui.changed() end) end\n"
                    "function Game.ui() seen = quarlo.ui.changed(); quarlo.ui.changed() end\n"));
  g.watch(kRendererCreateTexture);
  g.frame();
  EXPECT_EQ(g.eval("return ok, err"),
            "ok: false, main.lua:3: quarlo.ui.changed: called outside Game.ui (quarlo.ui draws only from Game.ui)");
  g.dispatch();
  g.frame();
  g.dispatch();
  EXPECT_EQ(g.eval("return seen"), "ok: false");
  // The font atlas and the icon atlas are asked for at load, the icon atlas never again.
  std::vector<CreateTexture> icon_requests;
  for (const auto& m : g.seen) {
    auto c = decode_create_texture(m);
    ASSERT_TRUE(c);
    if (c->tag == kIconAtlasTextureId) icon_requests.push_back(*c);
  }
  ASSERT_EQ(icon_requests.size(), 1u);
  const CreateTexture* created = &icon_requests[0];
  EXPECT_EQ(created->tag, kIconAtlasTextureId);
  EXPECT_EQ(created->width, 1650u);
  EXPECT_EQ(created->height, 164u);
  EXPECT_EQ(created->filter, TextureFilter::Linear);
}

// The icon atlas's requests a game has made once the load's messages are delivered, and after one frame.
using Requests = std::pair<size_t, size_t>;
Requests icon_atlas_requests(const std::string& functions) {
  DrivenGame g(game(functions));
  g.watch(kRendererCreateTexture);
  g.dispatch();
  auto count = [&] {
    size_t n = 0;
    for (const auto& m : g.seen) n += decode_create_texture(m)->tag == kIconAtlasTextureId;
    return n;
  };
  size_t at_load = count();
  g.frame();
  g.dispatch();
  return {at_load, count()};
}

// A game with Game.ui has the atlas asked for as it loads, so its first UI frame has the icons; a game
// without one asks nothing, unless it calls quarlo.ui.
TEST(UiCallFrame, AGameWithAUiAsksForTheAtlasAsItLoads) {
  EXPECT_EQ(icon_atlas_requests("function Game.ui() end\n"), (Requests{1, 1}));
  EXPECT_EQ(icon_atlas_requests("function Game.draw() end\n"), (Requests{0, 0}));
  EXPECT_EQ(icon_atlas_requests("function Game.update() quarlo.ui.push({'a'}, 'b') end\n"),
            (Requests{0, 1}));
}

TEST(UiCallFrame, TheAtlasReplyIsClaimedByItsId) {
  DrivenGame g(game("function Game.ui() quarlo.ui.changed() end\n"));
  g.frame();
  auto reply = [&](uint64_t tag, bool ok) {
    std::vector<uint8_t> out;
    encode_texture_created(TextureCreated{ok, tag, {4, 2}, 1650, 164}, out);
    g.publish(kRendererTextureCreated, out);
    g.dispatch();
  };
  reply(77, true);  // another request's answer
  EXPECT_FALSE(read_ui_state(g.state().ui.handle)->icon_atlas.texture);
  reply(kIconAtlasTextureId, true);
  EXPECT_EQ(icon_atlas_texture(read_ui_state(g.state().ui.handle)->icon_atlas), (uint64_t{4} << 32) | 2);
  EXPECT_TRUE(read_ui_state(g.state().ui.handle)->ui->repaint);  // a frame with the icons is asked for

  DrivenGame failed(game("function Game.ui() quarlo.ui.changed() end\n"));
  failed.frame();
  std::vector<uint8_t> out;
  encode_texture_created(TextureCreated{false, kIconAtlasTextureId, {}, 0, 0}, out);
  failed.publish(kRendererTextureCreated, out);
  failed.dispatch();
  EXPECT_TRUE(failed.log.contains("[script] ui icon atlas upload failed; icons will not render"));
  EXPECT_FALSE(read_ui_state(failed.state().ui.handle)->icon_atlas.texture);
  failed.frame();
  failed.dispatch();
  EXPECT_EQ(failed.payloads(kRendererCreateTexture).size(), 0u);  // no retry
}

TEST(UiFramePacing, TheSoonestRequestWinsAndBadDelaysAreRefused) {
  DrivenGame g(game(""));
  EXPECT_EQ(g.eval("quarlo.ui.request_frame_in(2) quarlo.ui.request_frame_in(0.5)"), "ok:");
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->frame_request, 0.5);
  struct Case {
    const char* arg;
    const char* shown;
  };
  for (Case c : {Case{"-1", "-1"}, Case{"math.huge", "inf"}, Case{"0/0", "NaN"}}) {
    SCOPED_TRACE(c.arg);
    std::string got = g.eval(std::string("quarlo.ui.request_frame_in(") + c.arg + ")");
    EXPECT_NE(got.find(std::string("quarlo.ui.request_frame_in: argument 1 (seconds) expected a number of seconds >= 0, got ") +
                       c.shown),
              std::string::npos)
        << got;
  }
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->frame_request, 0.5);  // unchanged by the failures
  g.frame();
  EXPECT_FALSE(read_ui_state(g.state().ui.handle)->frame_request);  // taken by the update
}

TEST(UiFrameDriving, AFailingGameUiPaintsNothingAndIsLoggedOnce) {
  DrivenGame g(game("function Game.ui() quarlo.ui.changed(); error('ui broke') end\n"));
  for (int i = 0; i < 3; ++i) g.frame();
  std::vector<std::string> m = g.log.messages();
  EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const std::string& s) { return s.find("ui broke") != std::string::npos; }), 1);
  UiRead ui = read_ui_state(g.state().ui.handle);
  EXPECT_TRUE(ui->draw_list.commands.empty());
  EXPECT_FALSE(ui->in_frame);  // closed all the same
  EXPECT_EQ(ui->stats.frames, 0u);
}

TEST(UiFrameDriving, APausedFramePollsNoAction) {
  DrivenGame g(game("function Game.ui() end\n"));
  g.frame();
  g.publish("platform.key", testing::key_bytes(81, true));  // Down: navigate_down
  g.frame(false);
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->actions, (std::array<bool, 7>{}));
}

// Adds a test body to the game's quarlo.ui table.
void register_probe(lua_State* L, const UiFunction& probe) {
  lua_getglobal(L, "quarlo");
  lua_getfield(L, -1, "ui");
  register_ui_function(L, -1, probe);
  lua_pop(L, 2);
}

// A body the fixture registers: a rect and a line into the current draw list.
ArgResult<int> probe_body(const UiBodyData&, lua_State*, const UiHandles& h, const CallArgs&) {
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->ui->fill_rect(ui::Rect{{10.4f, 10.6f}, {20.5f, 30.2f}}, 0xFF0000FF, 0);
  ui->ui->push_command(ui::line_command({0, 5}, {10, 5}, 1, 0xFFFFFFFF));
  return 0;
}
constexpr UiFunction kProbe{"probe", "quarlo.ui.probe", false, probe_body, {}};

TEST(UiFrameDriving, TheFramesDrawListIsPaintedAboveTheGame) {
  DrivenGame g(game("function Game.ui() quarlo.ui.probe() end\n"));
  register_probe(g.lua(), kProbe);
  g.frame();
  ASSERT_EQ(read_ui_state(g.state().ui.handle)->draw_list.commands.size(), 2u);
  render::RenderFrame frame;
  g.state().window.surface_pixels = {1280, 720};
  g.state().window.view_size = {1280, 720};
  paint_ui_overlay(g.state(), frame);
  ASSERT_EQ(frame.ui_quads.size(), 1u);
  EXPECT_EQ(frame.ui_quads[0].layer, 1000);
  ASSERT_EQ(frame.sprites.size(), 1u);
  EXPECT_EQ(frame.sprites[0].layer, 1000);  // untextured like the rect: one layer
}

// A button-like body: an element of kind "button" at the caller's line with a focus stop; returns its id.
ArgResult<int> button_probe_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto label = arg_string(args, 1, "label");
  if (!label) return err(label.error());
  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened e = ui->open_element(site, "button", *label, std::nullopt);
  ui->add_focus_stop(e.id, ui::Rect{{0, 0}, {100, 20}}, false);
  ui->close_element(e.cell);
  lua_pushinteger(L, static_cast<lua_Integer>(e.id));
  return 1;
}
constexpr UiFunction kButtonProbe{"button_probe", "quarlo.ui.button_probe", false, button_probe_body, {}};

TEST(UiHotReload, AMovedButtonKeepsItsIdAndTheFocus) {
  auto version = [](const char* above) {
    return game(std::string("function Game.ui()\n") + above +
                "  quarlo.ui.button_probe('Back')\n  play = quarlo.ui.button_probe('Play')\nend\n");
  };
  DrivenGame g(version(""));
  register_probe(g.lua(), kButtonProbe);
  g.frame();
  std::string before = g.eval("return play");
  ASSERT_EQ(before.rfind("ok: ", 0), 0u) << before;
  uint64_t play = std::stoull(before.substr(4));
  borrow_ui_state(g.state().ui.handle)->ui->focus = play;

  // The new version draws a title first: both buttons move down two lines.
  g.dir().write("main.lua", version("  local title = 1\n  title = title + 1\n"));
  hot_reload(g.plugin());
  ASSERT_TRUE(g.log.contains("reloaded main.lua")) << "the reload did not happen";
  register_probe(g.lua(), kButtonProbe);
  g.frame();
  EXPECT_EQ(g.eval("return play"), before) << "the moved button is matched to its old id";
  EXPECT_EQ(read_ui_state(g.state().ui.handle)->ui->focus, play);
  g.frame();
  EXPECT_EQ(g.eval("return play"), before) << "and keeps it in later frames";
}

// A body drawing the toolkit's text field "Name" over a buffer of the test's; returns the field's id.
std::array<uint8_t, 32> g_field_text{};
uint64_t g_field_len = 0;
ArgResult<int> field_probe_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs&) {
  UiBorrow ui = borrow_ui_state(h.ui);
  uint64_t id = ui->ui->make_id("Name");
  (void)ui::text_field_widget(*ui->ui, "Name", g_field_text, g_field_len);
  lua_pushinteger(L, static_cast<lua_Integer>(id));
  return 1;
}
constexpr UiFunction kFieldProbe{"field_probe", "quarlo.ui.field_probe", false, field_probe_body, {}};

TEST(UiTextInput, TheWishFollowsAFocusedTextFieldOncePerChange) {
  DrivenGame g(game("function Game.ui() field = quarlo.ui.field_probe() end\n"));
  register_probe(g.lua(), kFieldProbe);
  g.watch("ui.text_input_wanted");
  g.frame();
  std::string field = g.eval("return field");
  ASSERT_EQ(field.rfind("ok: ", 0), 0u) << field;
  auto wishes = [&] {
    g.dispatch();
    std::string out;
    for (const auto& p : g.payloads("ui.text_input_wanted")) out += std::to_string(p.at(0));
    return out;
  };
  EXPECT_EQ(wishes(), "");  // nothing focused: no change from "not wanted"
  borrow_ui_state(g.state().ui.handle)->ui->focus = std::stoull(field.substr(4));
  for (int i = 0; i < 4; ++i) g.frame();
  EXPECT_EQ(wishes(), "1");  // once, however many frames the field keeps the focus
  borrow_ui_state(g.state().ui.handle)->ui->focus = 0;
  for (int i = 0; i < 4; ++i) g.frame();
  EXPECT_EQ(wishes(), "10");
}

}  // namespace
}  // namespace quarlo::script
