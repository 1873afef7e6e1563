#include "quarlo/player/load_watch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"

namespace quarlo::player {
namespace {

using log::Level;

TEST(LoadWatch, KeepsTheErrorsBeforeTheFailure) {
  LoadWatch w;
  w.watch(Level::Error, "script", "main.lua:3: attempt to call a nil value");
  w.watch(Level::Warn, "script", "[script] load failed; the game stays idle");  // warnings never count
  w.watch(Level::Error, "scripting", "[script] load failed; the game stays idle");  // nor other targets
  w.watch(Level::Error, "player", "[script] load failed; the game stays idle");
  EXPECT_FALSE(w.failure());
  w.watch(Level::Error, "script", "[script] load failed; the game stays idle");
  w.watch(Level::Error, "script", "after the failure");
  auto lines = w.failure();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, std::vector<std::string>{"main.lua:3: attempt to call a nil value"});
  EXPECT_TRUE(w.failure());  // reading does not clear
}

TEST(LoadWatch, KeepsTheFirstTwentyLines) {
  LoadWatch w;
  for (int i = 1; i <= 25; ++i) w.watch(Level::Error, "script", fmt::format("error {}", i));
  w.watch(Level::Error, "script", "[script] load failed; the game stays idle");
  auto lines = w.failure();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 20u);
  EXPECT_EQ(lines->front(), "error 1");
  EXPECT_EQ(lines->back(), "error 20");
}

// Only the plugin's own failure line, and only while the game loads, ends the run.
TEST(LoadWatch, OnlyThePluginsFailureLineWhileLoading) {
  struct Case {
    const char* name;
    std::vector<std::string> before_end, after_end;  // error records of "script" around end_loading
    bool failed;
  } cases[] = {
      {"the plugin's line while loading", {"[script] load failed; the game stays idle"}, {}, true},
      {"a game's own line containing the words", {"[main.lua] sprite load failed"}, {}, false},
      {"other text containing the words", {"module x: load failed early"}, {}, false},
      {"the plugin's line after loading", {}, {"[script] load failed; the game stays idle"}, false},
      {"runtime errors of a loaded game", {}, {"Game.update: boom"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadWatch w;
    for (const std::string& m : c.before_end) w.watch(Level::Error, "script", m);
    w.end_loading();
    for (const std::string& m : c.after_end) w.watch(Level::Error, "script", m);
    EXPECT_EQ(w.failure().has_value(), c.failed);
  }
}

TEST(LoadWatch, DescriptorHasOnlyItsUpdateHook) {
  PluginApi api;
  player_watch_api(api);
  EXPECT_EQ(api.name, "player_watch");
  EXPECT_EQ(api.state_size, 0u);
  EXPECT_NE(api.update, nullptr);
  EXPECT_EQ(api.init, nullptr);
  EXPECT_EQ(api.pre_update, nullptr);
  EXPECT_EQ(api.fixed_update, nullptr);
  EXPECT_EQ(api.shutdown, nullptr);
  EXPECT_EQ(api.on_load, nullptr);
  EXPECT_EQ(api.on_unload, nullptr);
  EXPECT_EQ(api.on_event, nullptr);
  EXPECT_EQ(api.api_version, 2u);
  EXPECT_EQ(api.option_word(), 0x01010000u);  // flags 0, update policy 1 (PerFrame), tag 1
}

// The process's watch: the only test that feeds it, since it is never reset.
TEST(LoadWatch, ProcessWatchAsksTheHostToQuitAfterAFailure) {
  PluginApi api;
  player_watch_api(api);
  auto bus = std::make_shared<Bus>();
  PluginContext ctx(1, bus);
  // The game loads before the watch's first update.
  watch_log_record(Level::Error, "script", "main.lua:1: boom");
  watch_log_record(Level::Error, "script", "[script] load failed; the game stays idle");
  api.update(ctx, 0.016f);
  api.update(ctx, 0.016f);
  size_t quits = 0;
  for (const BusEvent& e : bus->pending()) {
    EXPECT_TRUE(e.is("app.quit"));
    EXPECT_TRUE(e.payload().empty());
    ++quits;
  }
  EXPECT_EQ(quits, 2u);  // once per update after the failure
  EXPECT_EQ(load_failure(), std::vector<std::string>{"main.lua:1: boom"});
}

}  // namespace
}  // namespace quarlo::player
