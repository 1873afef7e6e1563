// Hot reload of a running game and the copy of Game.state: reload sequences driven through the
// plugin's own hooks on real files, and the carry table between two real Lua states.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "carry_state.h"
#include "driven_game.h"
#include "error_overlay.h"
#include "lua_eval.h"
#include "plugin_state.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/handover/handover_slots.h"
#include "reload.h"
#include "runtime.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;
using testing::DrivenGame;

// The switch on for one test, off again after it.
struct HotReloadOn {
  HotReloadOn() { set_hot_reload_allowed(true); }
  ~HotReloadOn() { set_hot_reload_allowed(false); }
};

// Saves a new version of a file with a modification time no earlier save had.
void save(const DrivenGame& g, const std::string& file, const std::string& text) {
  static int second = 0;
  g.dir().write(file, text);
  fs::last_write_time(g.dir().root() / file, fs::file_time_type(std::chrono::seconds(1'800'000'000 + ++second)));
}

// The game counts its updates and unloads in globals of its own Lua state.
const char* kVersionOne = R"(
Game = { version = 1 }
unloads = 0
updates = 0
function Game.load()
  Game.state = Game.state or { n = 7, pair = { x = 1, y = 2 }, names = { "ann", "bo" } }
end
function Game.update() updates = updates + 1 end
function Game.unload() unloads = unloads + 1 end
return Game
)";

std::string version_two(const std::string& load_body) {
  return fmt::format(R"(
Game = {{ version = 2 }}
updates = 0
function Game.load() {} end
function Game.update() updates = updates + 1 end
return Game
)",
                     load_body);
}

bool logged(const DrivenGame& g, std::string_view text) { return g.log.contains(text); }

TEST(HotReload, SwitchOffWatchesNothing) {
  DrivenGame g(kVersionOne);
  EXPECT_FALSE(g.plugin().watcher.enabled);
  EXPECT_FALSE(logged(g, "hot reload: watching"));
  save(g, "main.lua", version_two(""));
  for (int i = 0; i < 20; ++i) g.frame();
  EXPECT_EQ(g.eval("return Game.version"), "ok: 1");
}

TEST(HotReload, ASavedEditSwapsInTheNewVersionWithTheStateKept) {
  HotReloadOn on;
  DrivenGame g(kVersionOne);
  EXPECT_TRUE(logged(g, fmt::format("[script] hot reload: watching {} (*.tl, *.lua)", g.dir().root().string())));
  g.frame();
  g.eval("Game.state.n = 8");
  save(g, "main.lua", version_two("seen = Game.state.n .. ' ' .. Game.state.pair.y .. ' ' .. Game.state.names[2]"));
  for (int i = 0; i < 15 && !logged(g, "reloaded"); ++i) g.frame();  // within a quarter second of frames

  EXPECT_TRUE(logged(g, "[script] main.lua changed; reloading"));
  EXPECT_TRUE(logged(g, "[script] reloaded main.lua (state kept: yes)"));

  save(g, "lib/more.lua", "return 1");
  for (int i = 0; i < 15 && !logged(g, "more.lua changed"); ++i) g.frame();
  EXPECT_TRUE(logged(g, "[script] lib/more.lua changed; reloading")) << "the file that changed, not the entry";
  EXPECT_EQ(g.eval("return Game.version, seen"), "ok: 2, 8 2 bo");
  EXPECT_EQ(g.eval("return updates"), "ok: 1");  // the detecting frame already ran the new version
  EXPECT_TRUE(g.plugin().running);
  EXPECT_EQ(g.state().draw.fonts, g.plugin().fonts) << "the new version draws with the same fonts and atlas";
}

TEST(HotReload, FailuresKeepThePreviousVersionRunning) {
  struct Case {
    const char* name;
    std::string entry;
    std::string first;
    std::string edit;
    std::string error;  // a logged line holds it
    int unloads;        // old Game.unload calls
  } cases[] = {
      {"a Lua syntax error", "main.lua", kVersionOne, "Game = {", "main.lua:1:", 0},
      {"a failing entry chunk", "main.lua", kVersionOne, "error('broken at the top')", "broken at the top", 0},
      {"a failing Game.load", "main.lua", kVersionOne, version_two("error('no load today')"), "no load today", 1},
      {"a Teal type error", "main.tl",
       "local quarlo = require('quarlo')\nlocal Game: quarlo.Game = {}\nfunction Game.unload() end\nreturn Game\n",
       "local n: integer = 'text'\nreturn {}\n", "main.tl:1:", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HotReloadOn on;
    DrivenGame g(c.first, "", c.entry);
    ASSERT_TRUE(g.plugin().running);
    lua_State* before = g.lua();
    save(g, c.entry, c.edit);
    poll_hot_reload(g.plugin(), 0.25f);

    EXPECT_TRUE(logged(g, c.error));
    EXPECT_TRUE(logged(g, "[script] reload failed; the previous version keeps running"));
    EXPECT_FALSE(logged(g, "reloaded"));
    EXPECT_EQ(g.lua(), before);
    EXPECT_TRUE(g.plugin().last_error.find(c.error) != std::string::npos) << g.plugin().last_error;
    if (c.entry == "main.lua") {
      EXPECT_EQ(g.eval("return unloads"), fmt::format("ok: {}", c.unloads));
      g.frame();
      EXPECT_EQ(g.eval("return Game.version, updates"), "ok: 1, 1");
    }
    EXPECT_EQ(g.plugin().error_count, 0u);  // a failed reload is not a runtime error
    ASSERT_TRUE(g.plugin().reload_failure);  // what the runner's band shows until a reload succeeds
    EXPECT_EQ(g.plugin().reload_failure->text, g.plugin().last_error);

    save(g, c.entry, c.first);
    poll_hot_reload(g.plugin(), 0.25f);
    EXPECT_TRUE(logged(g, "reloaded"));
    EXPECT_FALSE(g.plugin().reload_failure);
  }
}

// A line of the runner's band: its text and its kind.
using BandLine = std::pair<std::string, OverlayLine::Kind>;

// The lines of the runner's band over the game as it stands.
std::vector<BandLine> band_lines(DrivenGame& g) {
  const ScriptPlugin& p = g.plugin();
  std::vector<BandLine> out;
  for (const OverlayLine& l : error_overlay_lines(p.reload_failure ? &*p.reload_failure : nullptr,
                                                  p.first_error ? &*p.first_error : nullptr))
    out.emplace_back(l.text, l.kind);
  return out;
}

// What the runner's band says of a failed reload: the first error with its file:line:col, how many
// more came with it, and that the previous code still runs; below it, the old code's first runtime
// error. A reload that compiles clears both.
TEST(HotReload, TheBandSaysWhereAFailedReloadWentWrong) {
  using Kind = OverlayLine::Kind;
  const std::string teal_entry = "local quarlo = require('quarlo')\nlocal Game: quarlo.Game = {}\nreturn Game\n";
  struct Case {
    const char* name;
    std::string entry, first, edit;
    std::vector<BandLine> lines;
  } cases[] = {
      {"three Teal type errors", "main.tl", teal_entry,
       "local a: number = 'x'\nlocal b: string = 1\nlocal c: boolean = 2\nreturn {}\n",
       {{"reload failed: main.tl:1:19: in local declaration: a: got string \"x\", expected number", Kind::Heading},
        {"2 more errors", Kind::Count},
        {"the previous code is still running", Kind::Count}}},
      {"one Teal syntax error", "main.tl", teal_entry, "local n: number = 1\nreturn { green = n + }\n",
       {{"reload failed: main.tl:2:22: syntax error", Kind::Heading}, {"the previous code is still running", Kind::Count}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HotReloadOn on;
    DrivenGame g(c.first, "", c.entry);
    ASSERT_TRUE(g.plugin().running);
    save(g, c.entry, c.edit);
    poll_hot_reload(g.plugin(), 0.25f);
    ASSERT_TRUE(g.plugin().reload_failure);
    EXPECT_EQ(band_lines(g), c.lines);
  }

  // The old code fails at runtime after the failed reload: its error follows; a good reload clears both.
  HotReloadOn on;
  DrivenGame g(kVersionOne);
  save(g, "main.lua", "Game = {");
  poll_hot_reload(g.plugin(), 0.25f);
  g.eval("function Game.update() error('the old code fails') end");
  g.frame();
  g.frame();
  std::vector<BandLine> lines = band_lines(g);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].first.starts_with("reload failed: main.lua:1: ")) << lines[0].first;
  EXPECT_EQ(lines[1], BandLine("the previous code is still running", Kind::Count));
  EXPECT_TRUE(lines[2].first.starts_with("runtime error: ")) << lines[2].first;
  EXPECT_TRUE(lines[2].first.ends_with(": the old code fails")) << lines[2].first;
  EXPECT_EQ(lines[2].second, Kind::Heading);
  EXPECT_EQ(lines[3], BandLine("1 more error since", Kind::Count));
  save(g, "main.lua", kVersionOne);
  poll_hot_reload(g.plugin(), 0.25f);
  EXPECT_TRUE(band_lines(g).empty());
}

TEST(HotReload, AGameThatFailedToLoadStartsAfresh) {
  HotReloadOn on;
  DrivenGame g("Game = {");
  ASSERT_FALSE(g.plugin().running);
  save(g, "main.lua", kVersionOne);
  poll_hot_reload(g.plugin(), 0.25f);
  EXPECT_TRUE(logged(g, fmt::format("[script] loaded {}", (g.dir().root() / "main.lua").string())));
  EXPECT_TRUE(g.plugin().running);
  EXPECT_EQ(g.eval("return Game.state.n"), "ok: 7");
}

TEST(HotReload, StateThatCannotCrossLeavesTheNewVersionItsOwn) {
  HotReloadOn on;
  DrivenGame g(kVersionOne);
  g.eval("Game.state.items = { {}, { on_hit = print } }");
  save(g, "main.lua", version_two("Game.state = Game.state or { fresh = true }"));
  poll_hot_reload(g.plugin(), 0.25f);
  std::string expected =
      "main.lua: Game.state.items[2].on_hit is a function; only plain data (nil, booleans, numbers, strings, "
      "tables) crosses a reload, so the new version starts with its own Game.state";
  EXPECT_TRUE(logged(g, expected));
  EXPECT_EQ(g.plugin().last_error, expected);
  EXPECT_TRUE(logged(g, "[script] reloaded main.lua (state kept: no)"));
  EXPECT_EQ(g.eval("return Game.version, Game.state.fresh"), "ok: 2, true");
}

TEST(HotReload, HandlesClassesAndQueuedMessagesCarryOver) {
  HotReloadOn on;
  DrivenGame g(R"(local quarlo = require("quarlo")
Game = {}
Paddle = quarlo.class("Paddle", { speed = function(self) return self.v end })
function Game.load()
  Game.state = { tex = quarlo.assets.texture("hero.png"), paddle = setmetatable({ v = 3 }, Paddle) }
end
function Game.unload() quarlo.events.publish("game.saved", { who = "old" }) end
return Game
)");
  g.watch("assets.load");
  g.watch("game.saved");
  g.frame();
  g.dispatch();
  size_t loads = g.payloads("assets.load").size();
  save(g, "main.lua", R"(local quarlo = require("quarlo")
Game = {}
Paddle = quarlo.class("Paddle", { speed = function(self) return self.v * 10 end })
function Game.load() quarlo.events.publish("game.saved", { who = "new" }) end
return Game
)");
  g.frame();  // nothing yet: the watcher's first quarter second
  poll_hot_reload(g.plugin(), 0.25f);
  ASSERT_TRUE(logged(g, "[script] reloaded main.lua (state kept: yes)")) << ::testing::PrintToString(g.log.messages());
  EXPECT_EQ(g.eval("return Game.state.tex == require('quarlo').assets.texture('hero.png'), Game.state.paddle:speed()"), "ok: true, 30");
  g.frame();
  g.dispatch();
  EXPECT_EQ(g.payloads("assets.load").size(), loads);  // the handle was not asked for again
  std::vector<std::vector<uint8_t>> saved = g.payloads("game.saved");
  ASSERT_EQ(saved.size(), 2u);  // the old version's message first
  EXPECT_NE(std::string(saved[0].begin(), saved[0].end()).find("old"), std::string::npos);
  EXPECT_NE(std::string(saved[1].begin(), saved[1].end()).find("new"), std::string::npos);
}

// The old version's values went with its Lua state: what Game.state carried or the new load made again
// stays; every other generated texture is released at the new version's first frame.
TEST(HotReload, GeneratedAssetsTheNewVersionDoesNotHoldAreReleased) {
  HotReloadOn on;
  const char* kMade = R"(local quarlo = require("quarlo")
Game = {}
function Game.load()
  Game.state = Game.state or { kept = quarlo.assets.texture_from_pixels(1, 1, 'keep') }
  other = quarlo.assets.texture_from_pixels(1, 1, 'drop')
  again = quarlo.assets.texture_from_pixels(1, 1, 'more')
end
return Game
)";
  DrivenGame g(kMade);
  g.watch("renderer.destroy_texture");
  g.frame();
  for (uint32_t entry : {1u, 2u, 3u}) {
    std::vector<uint8_t> bytes;
    encode_texture_created(TextureCreated{true, 0x5c211a6e00000000u + entry, {entry + 5, 1}, 1, 1}, bytes);
    g.publish("renderer.texture_created", bytes);
  }
  g.frame();
  save(g, "main.lua", R"(local quarlo = require("quarlo")
Game = {}
function Game.load() again = quarlo.assets.texture_from_pixels(1, 1, 'more') end
return Game
)");
  g.frame();
  poll_hot_reload(g.plugin(), 0.25f);
  ASSERT_TRUE(logged(g, "[script] reloaded main.lua (state kept: yes)")) << ::testing::PrintToString(g.log.messages());
  g.frame();
  g.dispatch();
  std::vector<std::vector<uint8_t>> destroyed = g.payloads("renderer.destroy_texture");
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0], (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 0, 0})) << "only the texture nothing holds now";
  EXPECT_EQ(g.eval("return tostring(Game.state.kept), tostring(again)"), "ok: Texture(1), Texture(3)");
}

// Two Lua states of entry "main.lua", each with its Game table from `source`.
struct TwoVersions {
  std::unique_ptr<ScriptRuntime> old_rt, new_rt;
  TwoVersions(const std::string& old_source, const std::string& new_source) {
    old_rt = runtime_of(old_source);
    new_rt = runtime_of(new_source);
  }
  static std::unique_ptr<ScriptRuntime> runtime_of(const std::string& source) {
    auto rt = new_script_runtime("main.lua", new_script_state("main.lua"));
    EXPECT_TRUE(rt);
    auto ran = run_entry_chunk(**rt, std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size()), false,
                               "main.lua");
    EXPECT_TRUE(ran) << (ran ? "" : to_string(ran.error()));
    return std::move(*rt);
  }
  std::string carry() {
    auto r = carry_game_state(*old_rt, *new_rt, "main.lua");
    return r ? (*r ? "kept" : "not kept") : to_string(r.error());
  }
  std::string in_new(std::string_view code) { return testing::eval(new_rt->lua(), code); }
};

std::string cannot_cross(const std::string& what) {
  return "main.lua: " + what +
         "; only plain data (nil, booleans, numbers, strings, tables) crosses a reload, so the new version starts "
         "with its own Game.state";
}

TEST(CarryGameState, TheCarryTable) {
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += ".self";
  struct Case {
    const char* name;
    std::string old_state;  // Lua building Game.state
    std::string outcome;
    std::string check;      // run in the new state afterwards
    std::string seen;
  } cases[] = {
      {"plain nested data", "{ n = 1.5, i = 3, on = true, pair = { 1, 2 }, list = { 'a', 'b' }, [2.5] = 'k' }", "kept",
       "local s = Game.state return s.n, s.i, s.on, s.pair[2], s.list[1], s[2.5], math.type(s.i)",
       "ok: 1.5, 3, true, 2, a, k, integer"},
      {"a nil state", "nil", "not kept", "return Game.state", "ok: own"},
      {"a function field", "{ f = print }", cannot_cross("Game.state.f is a function"), "return Game.state", "ok: own"},
      {"a table key", "{ [{}] = 1 }", cannot_cross("Game.state has a table key"), "", ""},
      {"a coroutine deep inside", "{ list = { [3] = { co = coroutine.create(print) } } }",
       cannot_cross("Game.state.list[3].co is a thread"), "", ""},
      {"a self-containing table", "(function() local t = {} t.self = t return t end)()",
       cannot_cross("Game.state" + sixty_four + " nests deeper than 64 tables (a cycle?)"), "", ""},
      {"a class instance, its class in the new version",
       "setmetatable({ v = 2 }, quarlo.class('Paddle', { speed = function(self) return self.v end }))", "kept",
       "return Game.state:speed(), getmetatable(Game.state) == Paddle", "ok: 20, true"},
      {"a class instance whose class is gone", "setmetatable({ v = 2 }, quarlo.class('Ball', {}))", "kept",
       "return Game.state.v, getmetatable(Game.state)", "ok: 2, nil"},
      {"a table with a metatable that is no class", "setmetatable({ v = 2 }, { __index = {} })", "kept",
       "return getmetatable(Game.state)", "ok: nil"},
  };
  const std::string new_source =
      "local quarlo = require('quarlo')\nPaddle = quarlo.class('Paddle', { speed = function(self) return self.v * 10 end })\n"
      "return { state = 'own' }";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoVersions v(fmt::format("local quarlo = require('quarlo')\nreturn {{ state = {} }}", c.old_state), new_source);
    EXPECT_EQ(v.carry(), c.outcome);
    if (!c.check.empty()) {
      std::string check = c.check;
      // The new Game table is reached through the runtime, not a global.
      lua_State* L = v.new_rt->lua();
      v.new_rt->push_game();
      lua_setglobal(L, "Game");
      EXPECT_EQ(v.in_new(check), c.seen);
    }
  }
}

TEST(CarryGameState, SharedTablesAreCopiedOnceAndStayShared) {
  // Forty levels that each hold two references to the next: copied once per reference this would be
  // 2^40 tables.
  TwoVersions v(R"(
local next_level = { leaf = true }
for i = 1, 40 do next_level = { a = next_level, b = next_level } end
return { state = next_level }
)",
                "return {}");
  EXPECT_EQ(v.carry(), "kept");
  lua_State* L = v.new_rt->lua();
  v.new_rt->push_game();
  lua_setglobal(L, "Game");
  EXPECT_EQ(v.in_new(R"(
local t, shared = Game.state, 0
while t.a do
  if rawequal(t.a, t.b) then shared = shared + 1 end
  t = t.a
end
return shared, t.leaf
)"),
            "ok: 40, true");
}

}  // namespace
}  // namespace quarlo::script
