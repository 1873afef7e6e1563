// The script's fixed clock and the frame bridge: steps per frame, Game.fixed_step, letterboxing,
// camera mapping and clear colours in the shared record, and paused frames.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include <cmath>
#include <tuple>

#include "fixed.h"
#include "frame.h"
#include "lua_eval.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

TEST(FixedClock, StepsPerFrame) {
  const struct {
    const char* name;
    std::vector<double> frames;
    std::vector<uint32_t> want;
  } cases[] = {
      {"one step per 1/60 frame", std::vector<double>(60, 1.0 / 60.0), std::vector<uint32_t>(60, 1)},
      {"a long frame runs five and drops the rest", {0.25, 1.0 / 60.0}, {5, 1}},
      {"0.1 s is five, not six", {0.1}, {5}},
      {"negative and NaN add nothing", {-1.0, std::nan(""), 0.0}, {0, 0, 0}},
      {"half steps add up", {1.0 / 120.0, 1.0 / 120.0, 1.0 / 120.0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock;
    std::vector<uint32_t> got;
    for (double dt : c.frames) got.push_back(fixed_step_advance(clock, dt));
    EXPECT_EQ(got, c.want);
    EXPECT_GE(clock.accumulator, 0.0);
  }
  FixedClock half = FixedClock::with_step(0.5);
  EXPECT_EQ(fixed_step_advance(half, 0.25), 0u);
  EXPECT_DOUBLE_EQ(fixed_alpha(half), 0.5);
  EXPECT_EQ(fixed_step_advance(half, 0), 0u);
  EXPECT_DOUBLE_EQ(fixed_alpha(half), 0.5);
  const struct {
    double x, want;
  } scales[] = {{10, 2}, {0.1, 0.5}, {1.5, 1.5}, {INFINITY, 1}, {NAN, 1}};
  for (const auto& s : scales) {
    FixedClock c;
    clamp_time_scale(c, s.x);
    EXPECT_EQ(c.time_scale, s.want) << s.x;
  }
}

TEST(FixedClock, GameFixedStepField) {
  const struct {
    const char* game;
    const char* want;  // the step as text, or the error
  } cases[] = {
      {"return {}", "0.016666666666666666"},
      {"return {fixed_step = 1}", "1"},
      {"return {fixed_step = 0.05}", "0.05"},
      {"return {fixed_step = 'fast'}", "Game.fixed_step must be a number of seconds, got string"},
      {"return {fixed_step = 0}", "Game.fixed_step must be a positive number of seconds, got 0"},
      {"return {fixed_step = -1}", "Game.fixed_step must be a positive number of seconds, got -1"},
      {"return {fixed_step = 1/0}", "Game.fixed_step must be a positive number of seconds, got inf"},
  };
  lua_State* L = luaL_newstate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game);
    ASSERT_EQ(luaL_dostring(L, c.game), LUA_OK);
    auto step = read_fixed_step(L, -1);
    EXPECT_EQ(step ? fmt::format("{}", *step) : step.error(), c.want);
    lua_settop(L, 0);
  }
  lua_close(L);
}

// A state as a load leaves it: 1280 x 720 view, "fit".
StateHandle loaded_state() {
  StateHandle s = new_script_state("main.tl");
  s->window.view_size = {1280, 720};
  return s;
}

render::SpriteCmd sprite_at(float x) {
  render::SpriteCmd c;
  c.dest = {x, 0, 10, 10};
  return c;
}

TEST(FrameBridge, HeadlessUsesTheConfiguredSizeWithoutBars) {
  StateHandle s = loaded_state();
  begin_frame(*s, 1.0f / 60.0f, {0, 0});
  EXPECT_EQ(surface_size(*s), (math::Vec2{1280, 720}));
  render::ViewTransform v = world_view(*s);
  EXPECT_FLOAT_EQ(v.scale, 1);
  EXPECT_EQ(v.offset, (math::Vec2{0, 0}));
  s->draw.frame.sprites.push_back(sprite_at(5));
  render::RenderFrame shared;
  shared.clear_color = {0.5f, 0.5f, 0.5f, 1};
  finish_frame(*s, shared);
  ASSERT_EQ(shared.sprites.size(), 1u);  // no backdrop
  EXPECT_EQ(shared.sprites[0].clip, 0);
  EXPECT_EQ(shared.clear_color, (render::Rgba{0.5f, 0.5f, 0.5f, 1}));  // the game never cleared: kept

  begin_frame(*s, 1.0f / 60.0f, {1920, 1080});  // same aspect: no bars either
  s->draw.frame.set_clear_color({1, 0, 0, 1});
  s->draw.clear_set = true;
  render::RenderFrame shared2;
  finish_frame(*s, shared2);
  EXPECT_TRUE(shared2.sprites.empty());
  EXPECT_EQ(shared2.clear_color, (render::Rgba{1, 0, 0, 1}));
}

TEST(FrameBridge, BarsGetABackdropAndTheGameIsClipped) {
  for (bool cleared : {false, true}) {
    SCOPED_TRACE(cleared);
    StateHandle s = loaded_state();
    if (cleared) s->draw.last_clear = render::Rgba{0, 0, 1, 1};
    begin_frame(*s, 1.0f / 60.0f, {1920, 1200});
    s->draw.frame.sprites.push_back(sprite_at(5));
    render::RenderFrame shared;
    finish_frame(*s, shared);
    render::ViewTransform v = world_view(*s);
    ASSERT_TRUE(v.has_bars({1920, 1200}));
    EXPECT_EQ(shared.clear_color, (render::Rgba{0, 0, 0, 1}));
    ASSERT_EQ(shared.sprites.size(), 2u);
    const render::SpriteCmd& backdrop = shared.sprites[0];
    EXPECT_EQ(backdrop.layer, render::backdrop_layer);
    EXPECT_EQ(backdrop.transformed, 1);
    EXPECT_EQ(backdrop.dest, v.play_rect());
    EXPECT_EQ(backdrop.tint, cleared ? (render::Rgba8{0, 0, 255, 255}) : (render::Rgba8{26, 26, 31, 255}));
    EXPECT_NE(shared.sprites[1].clip, 0);  // the game's sprite is clipped to the play rectangle
    EXPECT_EQ(shared.clips[shared.sprites[1].clip], v.play_rect_pixels());
    EXPECT_EQ(shared.current_clip, 0);
  }
}

// The game's sprites reach the shared record numbered on from its last command and clipped by its
// current clip, exactly as appending them one by one does: whole into an empty record, copied into one
// that holds commands already, and renumbered after a batch was cut back (a gap in the numbers).
TEST(FrameBridge, HandsTheSpritesOnAsAppendingThemWould) {
  struct Case {
    const char* name;
    bool shared_has_commands;
    bool gap;
  } cases[] = {{"into an empty record", false, false},
               {"after the record's own commands", true, false},
               {"after a batch was cut back", false, true}};
  auto key = [](const render::SpriteCmd& c) { return std::tuple(c.seq, c.clip, c.dest.x, c.texture.index); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateHandle s = loaded_state();
    begin_frame(*s, 1.0f / 60.0f, {1280, 720});
    render::RenderFrame shared;
    if (c.shared_has_commands) {
      shared.push_sprite(9, 1, -1, 0, 1, 1, {});
      shared.push_clip({0, 0, 5, 5});
    }
    for (int i = 0; i < 5; ++i) s->draw.frame.push_sprite(uint32_t(i), 1, float(i), 0, 1, 1, {});
    if (c.gap) s->draw.frame.sprites.erase(s->draw.frame.sprites.begin() + 3);
    render::RenderFrame want = shared;
    want.append_sprites(s->draw.frame.sprites);
    finish_frame(*s, shared);
    ASSERT_EQ(shared.sprites.size(), want.sprites.size());
    for (size_t i = 0; i < want.sprites.size(); ++i) EXPECT_EQ(key(shared.sprites[i]), key(want.sprites[i])) << i;
    EXPECT_EQ(shared.seq, want.seq);
    begin_frame(*s, 1.0f / 60.0f, {1280, 720});
    EXPECT_TRUE(s->draw.frame.sprites.empty()) << "the next frame starts empty";
  }
}

TEST(FrameBridge, CameraReachesTheSharedRecordThroughTheView) {
  StateHandle s = loaded_state();
  begin_frame(*s, 0.0f, {1280, 720});
  s->draw.frame.set_camera2d({100, 50, 2, 0.5f});
  s->draw.camera_set = true;
  render::RenderFrame shared;
  finish_frame(*s, shared);
  EXPECT_FLOAT_EQ(shared.camera.x, 100);
  EXPECT_FLOAT_EQ(shared.camera.y, 50);
  EXPECT_FLOAT_EQ(shared.camera.zoom, 2);
  EXPECT_FLOAT_EQ(shared.camera.rotation, 0.5f);
  s->draw.frame.set_camera2d({1, 2, 0, 0});
  finish_frame(*s, shared);
  EXPECT_FLOAT_EQ(shared.camera.zoom, 1);  // zoom 0 reads as 1
}

TEST(FrameBridge, PausedFrameKeepsTimeAndAFailedDrawDropsSprites) {
  StateHandle s = loaded_state();
  begin_frame(*s, 0.5f, {0, 0});
  begin_frame(*s, 0.25f, {0, 0});
  EXPECT_EQ(s->time.frame_number, 2u);
  EXPECT_DOUBLE_EQ(s->time.elapsed, 0.75);
  s->draw.frame.sprites.push_back(sprite_at(1));
  begin_paused_frame(*s, {0, 0});
  EXPECT_EQ(s->time.frame_number, 2u);
  EXPECT_DOUBLE_EQ(s->time.elapsed, 0.75);
  EXPECT_EQ(s->time.dt, 0);
  EXPECT_TRUE(s->draw.frame.sprites.empty());
  for (int i = 0; i < 3; ++i) s->draw.frame.sprites.push_back(sprite_at(i));
  end_frame_draws(*s);
  EXPECT_TRUE(s->draw.frame.sprites.empty());
}

TEST(FrameBridge, SafeAreaInsets) {
  render::SurfaceSlot slot;
  slot.width = 800;
  slot.height = 600;
  const struct {
    std::array<int32_t, 4> viewport;
    std::array<float, 4> want;
  } cases[] = {
      {{0, 0, 800, 600}, {0, 0, 0, 0}},
      {{10, 20, 700, 500}, {10, 20, 90, 80}},
      {{10, 20, 0, 500}, {0, 0, 0, 0}},
      {{-5, 0, 900, 600}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    slot.viewport = c.viewport;
    EXPECT_EQ(safe_area_insets(slot), c.want);
  }
}

TEST(FrameBridge, WindowToViewIsIdentityUnderUiFit) {
  StateHandle s = loaded_state();
  s->window.ui_scale = render::UiScale::Fit;
  s->window.surface_pixels = {1920, 1200};
  EXPECT_EQ(window_to_view(*s, {12, 34}), (math::Vec2{12, 34}));
}

}  // namespace
}  // namespace quarlo::script
