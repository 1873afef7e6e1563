// The entry's way to Lua: the API declarations it is checked against, the check and compile of a
// Teal entry, and the caches test mode goes through (entry and required modules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_dir.h"
#include "lua_eval.h"
#include "quarlo/teal/teal_compiler.h"
#include "runtime.h"
#include "script_stdlib.h"
#include "teal.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

using testing::GameDir;

std::vector<std::string> texts(const std::vector<LoadError>& errors) {
  std::vector<std::string> out;
  for (const LoadError& e : errors) out.push_back(to_string(e));
  return out;
}

// "file:line" of each diagnostic (the checker's own wording is its tests' business).
std::vector<std::string> positions(const std::vector<LoadError>& errors) {
  std::vector<std::string> out;
  for (const LoadError& e : errors) {
    const auto* d = std::get_if<teal::TealDiagnostic>(&e);
    out.push_back(d ? d->file + ":" + std::to_string(d->line) : "not a diagnostic: " + to_string(e));
  }
  return out;
}

ScriptConfig teal_config(const GameDir& dir) {
  ScriptConfig config(dir.root());
  config.entry = "main.tl";
  return config;
}

TEST(ApiDeclarations, ThirtyOneFilesJoinedInOrderIntoOneModule) {
  const std::vector<std::string> want = {
      "quarlo.d.tl", "app.d.tl",   "draw.d.tl",   "window.d.tl", "color.d.tl",    "log.d.tl",   "time.d.tl",
      "input.d.tl",  "assets.d.tl", "audio.d.tl", "image.d.tl",  "map.d.tl",      "material.d.tl", "mesh.d.tl",
      "model.d.tl",  "draw3d.d.tl", "synth.d.tl", "save.d.tl",   "events.d.tl",   "math.d.tl",  "array.d.tl",
      "vec2.d.tl",   "string.d.tl", "class.d.tl", "async.d.tl",  "format.d.tl",   "texgen.d.tl", "ui.d.tl",
      "net.d.tl",    "test.d.tl",   "_tail.d.tl"};
  std::vector<std::string> names;
  std::string joined;
  for (const EmbeddedFile& f : api_declaration_files()) {
    names.push_back(f.name);
    joined += f.text;
  }
  EXPECT_EQ(names, want);
  std::string_view text = api_declaration_text();
  EXPECT_EQ(text, joined);
  EXPECT_EQ(text.data(), api_declaration_text().data());  // built once
  EXPECT_TRUE(text.starts_with("-- quarlo.d.tl: ")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("end\n\nreturn quarlo\n"));
}

// The standard library's modules and the example games pass the check the player makes.
TEST(TealSources, StandardLibraryAndExamplesCheckAgainstTheDeclarations) {
  // async waits on quarlo.time, whose declarations arrive with that namespace; until then its only
  // complaints may be about the missing record.
  const bool time_declared = api_declaration_text().find("\n   record time\n") != std::string_view::npos;
  for (const EmbeddedFile& f : stdlib_source_files()) {
    std::string_view name = f.name;
    if (!name.ends_with(".tl")) continue;
    SCOPED_TRACE(f.name);
    auto checked = teal::with_teal_check({}, f.text, "quarlo/" + std::string(name), api_declaration_text());
    if (checked) continue;
    for (const teal::TealDiagnostic& d : checked.error()) {
      EXPECT_TRUE(name == "async.tl" && !time_declared && d.message.find("'time'") != std::string::npos)
          << teal::to_string(d);
    }
  }
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUARLO_EXAMPLES_DIR)) {
    if (!std::filesystem::exists(entry.path() / "main.tl")) continue;
    SCOPED_TRACE(entry.path().string());
    ScriptConfig config(entry.path());
    config.entry = "main.tl";
    auto lua = compile_source(config);
    EXPECT_TRUE(lua) << ::testing::PrintToString(texts(lua.error()));
    ++examples;
  }
  EXPECT_GE(examples, 1);
}

TEST(TealEntry, CheckedAgainstTheDeclarationsBeforeItIsCompiled) {
  const struct {
    const char* name;
    const char* main;
    std::vector<std::string> want;  // positions of the diagnostics; empty: compiles
  } cases[] = {
      {"uses the standard library",
       "local quarlo = require(\"quarlo\")\nlocal Game: quarlo.Game = {}\n"
       "function Game.load()\n   print(quarlo.format.int(quarlo.math.clamp(5, 0, 3)))\nend\nreturn Game\n",
       {}},
      // Never compiled: the check's diagnostics are the whole answer (the compile would succeed).
      {"type errors",
       "local quarlo = require(\"quarlo\")\nlocal n: integer = quarlo.format.int(3)\n"
       "local v = quarlo.vec2.new(1)\nreturn {}\n",
       {"main.tl:2", "main.tl:3"}},
      {"a callback of the wrong type",
       "local quarlo = require(\"quarlo\")\nlocal Game: quarlo.Game = {}\nfunction Game.update(dt: string)\nend\n"
       "return Game\n",
       {"main.tl:3"}},
      {"the hidden functions are not declared",
       "local quarlo = require(\"quarlo\")\nquarlo.async.step()\nreturn {}\n",
       {"main.tl:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameDir dir;
    dir.write("main.tl", c.main);
    auto lua = compile_source(teal_config(dir));
    if (c.want.empty()) {
      EXPECT_TRUE(lua) << ::testing::PrintToString(texts(lua.error()));
    } else {
      ASSERT_FALSE(lua);
      EXPECT_EQ(positions(lua.error()), c.want) << ::testing::PrintToString(texts(lua.error()));
    }
  }
}

TEST(TealEntry, RequiredModuleErrorsNameTheModuleFile) {
  GameDir dir;
  dir.write("main.tl", "local util = require(\"ai.util\")\nreturn {}\n");
  dir.write("ai/util.tl", "local x: integer = \"no\"\nreturn {}\n");
  auto lua = compile_source(teal_config(dir));
  ASSERT_FALSE(lua);
  EXPECT_EQ(positions(lua.error()), std::vector<std::string>{"ai/util.tl:1"});
}

TEST(TealEntry, CachedCompileSkipsTheDriverUntilAnInputChanges) {
  GameDir dir;
  dir.write("main.tl", "local util = require(\"util\")\nreturn { n = util.n }\n");
  dir.write("util.tl", "return { n = 1 }\n");
  ScriptConfig config = teal_config(dir);
  auto first = compile_source_cached(config);
  ASSERT_TRUE(first) << ::testing::PrintToString(texts(first.error()));
  uint64_t calls = teal::teal_driver_calls();
  auto again = compile_source_cached(config);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(teal::teal_driver_calls(), calls);  // both caches hit
  dir.write("util.tl", "return { n = 2 }\n");   // a module both runs resolved: check and compile again
  ASSERT_TRUE(compile_source_cached(config));
  EXPECT_EQ(teal::teal_driver_calls(), calls + 2);

  // A failed check is never stored.
  dir.write("main.tl", "local n: integer = \"x\"\nreturn {}\n");
  calls = teal::teal_driver_calls();
  EXPECT_FALSE(compile_source_cached(config));
  EXPECT_FALSE(compile_source_cached(config));
  EXPECT_EQ(teal::teal_driver_calls(), calls + 2);

  // A Lua entry is taken as it is; a missing one is the read error.
  config.entry = "main.lua";
  dir.write("main.lua", "return {");
  EXPECT_EQ(*compile_source_cached(config), "return {");
  config.entry = "gone.tl";
  EXPECT_EQ(texts(compile_source_cached(config).error()),
            std::vector<std::string>{"gone.tl: cannot read " + (dir.root() / "gone.tl").string() +
                                     ": No such file or directory"});
}

TEST(TealEntry, RequireInTestModeCompilesThroughTheCache) {
  GameDir dir;
  dir.write("util.tl", "local n: integer = 7\nreturn { n = n }\n");
  auto load_util = [&](bool test_mode) {
    StateHandle state = new_script_state("main.lua");
    state->game_dir = dir.root();
    if (test_mode) state->test = std::make_shared<TestState>();
    auto rt = std::move(*new_script_runtime("main.lua", state));
    uint64_t before = teal::teal_driver_calls();
    EXPECT_EQ(testing::eval(rt->lua(), "return require('util').n", "main.lua"), "ok: 7");
    return teal::teal_driver_calls() - before;
  };
  EXPECT_EQ(load_util(true), 1u);
  EXPECT_EQ(load_util(true), 0u);   // the second game state finds the compiled module
  EXPECT_EQ(load_util(false), 1u);  // outside test mode nothing is cached
}

}  // namespace
}  // namespace quarlo::script
