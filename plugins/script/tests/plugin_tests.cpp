// The script plugin: end to end under the headless host, and its hooks and bus handlers driven one
// by one: load outcomes, the error account, pausing, text, focus, packed games and the error cap.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "game_dir.h"
#include "lua_eval.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/log/log.h"
#include "quarlo/payloads/input_records.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::script {
namespace {

using testing::GameDir;

// Moves by one 1/60 s frame at every sleep, so every headless frame has the same dt and nothing
// waits for real time.
struct FrameClock final : Clock {
  Instant t{1'000'000'000};
  Instant now() override { return t; }
  void sleep(double) override { t = after_seconds(t, 1.0 / 60.0); }
};

// Configures the calling thread for the game directory's main.lua.
void configure_lua_game(const GameDir& dir) {
  ScriptConfig config(dir.root());
  config.entry = "main.lua";
  configure(config);
}

// Runs `body` on a thread of its own: the configuration and image slots belong to the thread.
template <class F>
void on_fresh_thread(F body) {
  std::thread t(body);
  t.join();
}

size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

const char* kCountingGame =
    "local Game = {}\n"
    "local n = {load = 0, fixed = 0, update = 0, draw = 0, ui = 0}\n"
    "function Game.load() n.load = n.load + 1 end\n"
    "function Game.fixed_update() n.fixed = n.fixed + 1 end\n"
    "function Game.update(dt)\n"
    "  n.update = n.update + 1\n"
    "  error('update failed')\n"
    "end\n"
    "function Game.draw() n.draw = n.draw + 1 end\n"
    "function Game.ui() n.ui = n.ui + 1 end\n"
    "function Game.unload()\n"
    "  print(string.format('load=%d fixed=%d update=%d draw=%d ui=%d', n.load, n.fixed, n.update, n.draw, n.ui))\n"
    "end\n"
    "return Game\n";

TEST(ScriptPluginEndToEnd, HeadlessHostRunsTheGameAndAccountsForItsErrors) {
  GameDir dir;
  dir.write("main.lua", kCountingGame);
  std::vector<std::string> messages;
  on_fresh_thread([&] {
    configure_lua_game(dir);
    AppDesc app;
    app.title = "script e2e";
    app.static_plugins = {script_plugin_desc};
    std::vector<std::string> args = {"-headless", "-max-frames=100"};
    FrameClock clock;
    host::HostEnv env;
    env.clock = &clock;
    log::ScopedCapture capture;
    EXPECT_TRUE(host::run_main_loop(app, args, env));
    messages = capture.messages();
  });
  const std::string entry = (dir.root() / "main.lua").string();
  EXPECT_EQ(count_of(messages, "[script] init: game " + entry), 1u);
  EXPECT_EQ(count_of(messages, "[script] loaded " + entry), 1u);
  EXPECT_EQ(count_of(messages, "main.lua:7: update failed"), 1u);  // 100 times raised, logged once
  // One fixed step per 1/60 s frame; the host's first frame has dt 0 (no time has passed yet).
  EXPECT_EQ(count_of(messages, "[main.lua] load=1 fixed=99 update=100 draw=100 ui=100"), 1u);
  EXPECT_EQ(count_of(messages, "[script] shutdown: Running, 100 runtime errors"), 1u);
}

// The plugin's hooks driven by hand on one context and bus, as the host would call them.
struct Driven {
  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  PluginContext ctx{1, bus};
  PluginApi api;
  std::vector<std::string> published;  // kinds of messages seen on the bus, in order

  Driven() {
    script_plugin_desc(api);
    ctx.set_state(api.new_state());
  }
  void start() {
    api.init(ctx);
    api.on_load(ctx);
  }
  void frame(bool running = true) {
    bus->dispatch();
    if (running) api.pre_update(ctx, 1.0f / 60.0f);
    api.update(ctx, 1.0f / 60.0f);
  }
  ScriptPlugin& plugin() { return ctx.state<ScriptPlugin>(); }
  std::string eval(const char* global) {
    lua_State* L = plugin().runtime->lua();
    lua_getglobal(L, global);
    std::string s = luaL_tolstring(L, -1, nullptr);
    lua_pop(L, 2);
    return s;
  }
};

TEST(ScriptPlugin, NoConfigurationStaysIdle) {
  std::vector<std::string> messages;
  on_fresh_thread([&] {
    unsetenv("QUARLO_SCRIPT_DIR");
    log::ScopedCapture capture;
    Driven d;
    d.start();
    d.frame();
    d.api.shutdown(d.ctx);
    EXPECT_FALSE(d.plugin().running);
    messages = capture.messages();
  });
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "[script] init: no game configured",
                          "[script] no game configured (QUARLO_SCRIPT_DIR unset and configure() not called); idle",
                          "[script] shutdown: Idle, 0 runtime errors"}));
}

TEST(ScriptPlugin, FailedLoadsLogEveryErrorAndStayIdle) {
  const struct {
    const char* name;
    const char* entry;
    const char* source;  // nullptr: no file
    std::vector<std::string> errors;
  } cases[] = {
      {"missing entry", "main.tl", nullptr, {}},
      {"zero fixed step", "main.lua", "return {fixed_step = 0}", {"main.lua: Game.fixed_step must be a positive number of seconds, got 0"}},
      {"load raises", "main.lua", "return {load = function() error('no') end}", {"main.lua:1: no"}},
      {"teal syntax", "main.tl", "local x: = 1\nreturn {}\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    if (c.source) dir.write(c.entry, c.source);
    std::vector<std::string> messages;
    bool running = true;
    on_fresh_thread([&] {
      ScriptConfig config(dir.root());
      config.entry = c.entry;
      configure(config);
      log::ScopedCapture capture;
      Driven d;
      d.start();
      d.frame();
      d.api.shutdown(d.ctx);
      running = d.plugin().running;
      messages = capture.messages();
    });
    EXPECT_FALSE(running);
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[messages.size() - 2], "[script] load failed; the game stays idle");
    EXPECT_EQ(messages.back(), "[script] shutdown: Idle, 0 runtime errors");
    std::vector<std::string> errors(messages.begin() + 1, messages.end() - 2);
    if (!c.errors.empty()) EXPECT_EQ(errors, c.errors);
    else EXPECT_FALSE(errors.empty());
    if (!c.source) {
      EXPECT_EQ(errors, std::vector<std::string>{"main.tl: cannot read " + (dir.root() / "main.tl").string() +
                                                 ": No such file or directory"});
    }
  }
}

TEST(ScriptPlugin, TealEntryIsCheckedCompiledAndRun) {
  GameDir dir;
  dir.write("main.tl",
            "local quarlo = require(\"quarlo\")\nlocal util = require(\"util\")\n"
            "global ticks: integer = 0\nlocal Game: quarlo.Game = {}\nfunction Game.update(dt: number)\n   ticks = ticks + util.one()\nend\n"
            "return Game\n");
  dir.write("util.tl", "local record util\nend\nfunction util.one(): integer\n   return 1\nend\nreturn util\n");
  on_fresh_thread([&] {
    configure(ScriptConfig(dir.root()));
    log::ScopedCapture capture;
    Driven d;
    d.start();
    ASSERT_TRUE(d.plugin().running) << fmt::format("{}", fmt::join(capture.messages(), "\n"));
    d.frame();
    d.frame();
    EXPECT_EQ(d.eval("ticks"), "2");
  });
}

// Tasks are resumed once per running frame, between Game.update and Game.draw; a paused frame leaves
// them waiting. A task's error reaches the plugin's error account like a callback's.
TEST(ScriptPlugin, AsyncTasksStepAfterUpdateInRunningFramesOnly) {
  GameDir dir;
  dir.write("main.lua",
            "local q = require('quarlo')\nlocal Game = {}\norder = {}\n"
            "local function note(s) order[#order + 1] = s end\n"
            "function Game.load()\n"
            "  q.async.spawn(function() error('at spawn') end)\n"
            "  q.async.spawn(function() while true do note('task'); coroutine.yield() end end)\n"
            "end\n"
            "function Game.update() note('update') end\nfunction Game.draw() note('draw') end\nreturn Game\n");
  on_fresh_thread([&] {
    configure_lua_game(dir);
    log::ScopedCapture capture;
    Driven d;
    d.start();
    ASSERT_TRUE(d.plugin().running) << fmt::format("{}", fmt::join(capture.messages(), "\n"));
    d.frame();
    d.frame(false);
    d.frame();
    lua_State* L = d.plugin().runtime->lua();
    EXPECT_EQ(testing::eval(L, "return table.concat(order, ' ')"),
              "ok: task update task draw draw update task draw");
    EXPECT_TRUE(capture.contains("main.lua:6: at spawn"));
    EXPECT_EQ(d.plugin().error_count, 1u);
  });
}

TEST(ScriptPlugin, PausedFramesRunOnlyDrawAndUi) {
  GameDir dir;
  dir.write("main.lua",
            "calls = ''\nlocal function log(s) return function() calls = calls .. s end end\n"
            "return {fixed_update = log('f'), update = log('u'), draw = log('d'), ui = log('i')}\n");
  on_fresh_thread([&] {
    configure_lua_game(dir);
    Driven d;
    d.start();
    d.frame(true);
    d.frame(false);  // the host paused the game: no pre_update
    d.frame(true);
    EXPECT_EQ(d.eval("calls"), "fudi" "di" "fudi");
    EXPECT_EQ(d.plugin().state->time.frame_number, 2u);
  });
}

TEST(ScriptPlugin, TextAndFocusReachTheGameDuringDispatch) {
  GameDir dir;
  dir.write("main.lua",
            "got = ''\n"
            "return {text = function(t) got = got .. 'text:' .. t .. ' ' end,\n"
            "        focus = function(f) got = got .. 'focus:' .. tostring(f) .. ' ' end}\n");
  on_fresh_thread([&] {
    configure_lua_game(dir);
    Driven d;
    d.start();
    d.bus->subscribe(99, "ui.text_input_wanted",
                     [](void* data, const BusEvent& e) {
                       static_cast<std::vector<std::string>*>(data)->push_back(fmt::format("wanted {}", e.payload()[0]));
                     },
                     &d.published);
    d.frame();
    auto window = [&](uint8_t change) {
      std::array<uint8_t, 16> w{};
      w[0] = change;
      d.bus->publish("platform.window", w);
    };
    window(4);  // focus lost
    window(4);  // the same again: no call
    window(1);  // a resize: no call
    window(3);  // focus gained
    d.bus->publish("platform.text", encode_text_event(TextEvent::make("hé")));
    d.bus->publish("platform.text", std::string_view("short"));  // not a text record: ignored
    d.bus->publish("platform.key", std::string_view("not decoded"));
    d.frame();
    EXPECT_EQ(d.eval("got"), "focus:false focus:true text:hé ");
    EXPECT_EQ(d.published, std::vector<std::string>{"wanted 1"});  // Game.text is a function: once
    EXPECT_EQ(d.plugin().error_count, 0u);
  });
}

TEST(ScriptPlugin, QueuedMessagesArePublishedAfterTheFrame) {
  GameDir dir;
  dir.write("main.lua", "return {}\n");
  on_fresh_thread([&] {
    configure_lua_game(dir);
    Driven d;
    d.start();
    auto seen = [](void* data, const BusEvent& e) {
      static_cast<std::vector<std::string>*>(data)->push_back(std::string(e.name()));
    };
    d.bus->subscribe(99, "app.max_fps", seen, &d.published);
    d.bus->subscribe(99, "script.hello", seen, &d.published);
    d.plugin().state->engine_messages.push_back(BusEvent::make("app.max_fps", std::string_view("\x1e\0\0\0", 4)));
    d.plugin().state->events.queued.push_back(BusEvent::make("script.hello", std::string_view("{}")));
    d.plugin().state->events.subscriptions = {{"script.hello", 0}, {"script.hello", 0}};
    d.frame();
    EXPECT_TRUE(d.plugin().state->engine_messages.empty());
    EXPECT_EQ(d.plugin().subscribed_kinds, (std::set<std::string>{"script.hello"}));
    d.bus->dispatch();
    EXPECT_EQ(d.published, (std::vector<std::string>{"app.max_fps", "script.hello"}));
  });
}

TEST(ScriptPlugin, PackedGameRunsFromItsImage) {
  std::vector<uint8_t> main = testing::compiled_chunk("local m = require('lib.mod'); return {update = function() hits = m.hit(hits) end}");
  std::vector<uint8_t> mod = testing::compiled_chunk("return {hit = function(n) return (n or 0) + 1 end}");
  auto bytes = std::make_shared<std::vector<uint8_t>>(mod);
  bytes->insert(bytes->end(), main.begin(), main.end());
  auto image = std::make_shared<SharedEntryList>();
  image->entries = {{"lib/mod.lua", std::span(bytes->data(), mod.size())},
                    {"main.lua", std::span(bytes->data() + mod.size(), main.size())}};
  image->bytes = bytes;
  GameDir dir;  // empty: nothing is read from it
  on_fresh_thread([&] {
    configure_lua_game(dir);
    set_hot_reload_allowed(true);
    install_game_image(image);
    log::ScopedCapture capture;
    Driven d;
    d.start();
    EXPECT_TRUE(capture.contains("[script] init: a packed game (its image; hot reload off)"));
    EXPECT_FALSE(d.plugin().watcher.enabled);
    ASSERT_TRUE(d.plugin().running);
    d.frame();
    EXPECT_EQ(d.eval("hits"), "1");
    EXPECT_FALSE(take_game_image());  // taken by init
  });
  std::shared_ptr<const SharedEntryList> other_thread;
  install_game_image(image);
  on_fresh_thread([&] { other_thread = take_game_image(); });
  EXPECT_FALSE(other_thread);
  EXPECT_TRUE(take_game_image());
  EXPECT_FALSE(take_game_image());
}

TEST(ScriptPlugin, DistinctErrorTextsAreCappedButAllCounted) {
  ScriptPlugin p;
  log::ScopedCapture capture;
  for (int i = 0; i < 1100; ++i) report_script_error(p, ScriptError{"main.tl", 3, "", fmt::format("error {}", i)});
  report_script_error(p, ScriptError{"main.tl", 3, "", "error 0"});
  report_script_error(p, ScriptError{"main.tl", 3, "", "error 1099"});
  std::vector<std::string> messages = capture.messages();
  ASSERT_EQ(messages.size(), 1025u);
  EXPECT_EQ(messages[1023], "main.tl:3: error 1023");
  EXPECT_EQ(messages[1024], "[script] more than 1024 distinct error texts; new ones are counted, not logged");
  EXPECT_EQ(p.error_count, 1102u);
  EXPECT_EQ(p.logged_errors.size(), 1024u);
  EXPECT_EQ(p.last_error, "main.tl:3: error 1099");
}

TEST(ScriptConfig, EnvironmentFallbackAndSlot) {
  on_fresh_thread([] {
    setenv("QUARLO_SCRIPT_DIR", "", 1);
    EXPECT_FALSE(take_configuration());
    setenv("QUARLO_SCRIPT_DIR", "games/demo", 1);
    setenv("QUARLO_SCRIPT_ENTRY", "", 1);
    auto c = take_configuration();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->game_dir, "games/demo");
    EXPECT_EQ(c->entry, "main.tl");
    EXPECT_EQ(c->window.width, 1280u);
    EXPECT_EQ(c->window.height, 720u);
    EXPECT_EQ(c->seed, 1u);
    EXPECT_TRUE(c->window.pause_when_unfocused && c->window.vsync && !c->window.fullscreen);
    EXPECT_EQ(c->window.ui_scale, render::UiScale::Auto);
    EXPECT_EQ(c->window.world_scale, render::WorldScale::Fit);
    setenv("QUARLO_SCRIPT_ENTRY", "start.lua", 1);
    EXPECT_EQ(take_configuration()->entry, "start.lua");
    configure(ScriptConfig("first"));
    configure(ScriptConfig("second"));
    EXPECT_EQ(take_configuration()->game_dir, "second");  // the environment is ignored now
    EXPECT_EQ(take_configuration()->game_dir, "second");
    unsetenv("QUARLO_SCRIPT_DIR");
    unsetenv("QUARLO_SCRIPT_ENTRY");
  });
}

}  // namespace
}  // namespace quarlo::script
