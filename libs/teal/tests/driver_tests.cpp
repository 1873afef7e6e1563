// The driver and its host side: module resolution through the installed resolver, explained require
// errors, hidden globals, diagnostics order, the compiler cell, the recorder and the conversions.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_dir.h"
#include "lua_harness.h"
#include "quarlo/teal/teal_compiler.h"

namespace quarlo::teal {
namespace {

namespace fs = std::filesystem;
using testing::GameDir;

const char* kDeclarations =
    "-- quarlo.d.tl: test declarations\n"
    "local record quarlo\n"
    "   record Color\n"
    "      r: number\n"
    "   end\n"
    "   log: function(string)\n"
    "end\n"
    "\n"
    "return quarlo\n";

std::vector<std::string> texts(const Result<void, TealDiagnostics>& r) {
  std::vector<std::string> out;
  if (!r) for (const TealDiagnostic& d : r.error()) out.push_back(to_string(d));
  return out;
}

TEST(TealDriver, CleanSourceWithQuarloAndTypedModulesPasses) {
  GameDir game;
  game.write("util.lua", "return { twice = function(x) return 2 * x end }\n");
  game.write("util.d.tl", "local record util\n   twice: function(number): number\nend\nreturn util\n");
  game.write("ai/brain.tl", "local record brain\n   record Memory\n      facts: {string}\n   end\nend\nreturn brain\n");
  std::string src =
      "local quarlo = require(\"quarlo\")\nlocal util = require(\"util\")\nlocal brain = require(\"ai.brain\")\n"
      "local c: quarlo.Color = { r = 1 }\nlocal m: brain.Memory = { facts = {} }\nquarlo.log(tostring(util.twice(c.r)))\n";
  EXPECT_EQ(texts(with_teal_check(game.root(), src, "main.tl", kDeclarations)), std::vector<std::string>{});
}

TEST(TealDriver, RequireErrorsAreExplained) {
  GameDir game;
  game.write("util.lua", "return {}\n");
  auto plain = with_teal_check(game.root(), "local util = require(\"util\")\nprint(util)\n", "main.tl", kDeclarations);
  EXPECT_EQ(texts(plain), std::vector<std::string>{
                              "main.tl:1:14: no type information for required module: 'util' (util.lua is plain Lua; "
                              "declare its types in util.d.tl)"});
  auto missing = with_teal_check(game.root(), "local x = 1\nlocal m = require(\"ai.missing\")\n", "main.tl", kDeclarations);
  EXPECT_EQ(texts(missing), std::vector<std::string>{"main.tl:2:11: module 'ai.missing' not found in " +
                                                     game.root().string() +
                                                     " (looked for ai/missing.d.tl, ai/missing.tl, ai/missing.lua)"});
  auto bad_type = with_teal_check(game.root(), "local quarlo = require(\"quarlo\")\nlocal c: quarlo.Colour\n", "main.tl",
                                  kDeclarations);
  EXPECT_EQ(texts(bad_type), std::vector<std::string>{"main.tl:2:10: unknown type quarlo.Colour"});
}

TEST(TealDriver, HiddenGlobalsFailTheCheck) {
  GameDir game;
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"io.write('x')", "main.tl:1:1: unknown variable: io"},
      {"local t = os.time()", "main.tl:1:11: unknown variable: os"},
      {"local f = load('return 1')", "main.tl:1:11: unknown variable: load"},
      {"print(debug.traceback())", "main.tl:1:7: unknown variable: debug"},
      {"dofile('x.lua')", "main.tl:1:1: unknown variable: dofile"},
      {"local f = loadfile('x.lua')", "main.tl:1:11: unknown variable: loadfile"},
      {"\n  print(package.path)", "main.tl:2:9: unknown variable: package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(texts(with_teal_check(game.root(), c.source, "main.tl", kDeclarations)), std::vector<std::string>{c.want});
  }
  // Still there: the libraries games may use.
  EXPECT_TRUE(with_teal_check(game.root(), "print(string.rep('a', 2), math.pi, table.concat({}), utf8.char(65))", "main.tl",
                              kDeclarations));
}

TEST(TealDriver, ErrorsOfRequiredModulesComeFirstWithTheirFileNames) {
  GameDir game;
  game.write("ai/brain.tl", "local record brain end\nfunction brain.think(): any\n   return undefined_thing\nend\nreturn brain\n");
  auto r = with_teal_check(game.root(), "local brain = require(\"ai.brain\")\nlocal y = nope\n", "main.tl", kDeclarations);
  EXPECT_EQ(texts(r), (std::vector<std::string>{"ai/brain.tl:3:11: unknown variable: undefined_thing",
                                                "main.tl:2:11: unknown variable: nope"}));
}

TEST(TealDriver, BrokenDeclarationsReportOnlyTheirOwnErrors) {
  GameDir game;
  auto r = with_teal_check(game.root(), "local y = nope\n", "main.tl", "local record quarlo\n   x: Missing\nend\nreturn quarlo\n");
  EXPECT_EQ(texts(r), std::vector<std::string>{"quarlo.d.tl:2:7: unknown type Missing"});
}

TEST(TealDriver, CompileStopsOnlyOnSyntaxErrors) {
  GameDir game;
  auto syntax = with_teal_compile(game.root(), "local x = nope\nif x then\n", "main.tl");
  ASSERT_FALSE(syntax);
  ASSERT_EQ(syntax.error().size(), 1u);
  EXPECT_EQ(to_string(syntax.error()[0]), "main.tl:3:1: syntax error, expected 'end' to close construct started at main.tl:2:1:");
  auto named = with_teal_compile(game.root(), "local x: number = nope\nreturn x\n", "main.tl");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, "local x = nope\nreturn x\n");
  // A missing module is the check's business too.
  EXPECT_TRUE(with_teal_compile(game.root(), "local m = require(\"gone\")\n", "main.tl"));
}

// Input the compiler cannot follow (nesting past its Lua stack) is a diagnostic at the place it
// gave up, never a Lua error out of the driver.
TEST(TealDriver, InputNestedTooDeeplyIsADiagnostic) {
  GameDir game;
  const struct {
    const char* name;
    std::string source;
    const char* want;
  } cases[] = {
      {"parentheses (parser)", "local x = " + std::string(200000, '(') + "1" + std::string(200000, ')') + "\n",
       "expression or block nested too deeply"},
      {"operator chain (checker)", [] {
         std::string s = "local x = 1";
         for (int i = 0; i < 150000; ++i) s += " + 1";
         return s + "\n";
       }(),
       "expression or block nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = with_teal_check(game.root(), c.source, "main.tl", kDeclarations);
    ASSERT_FALSE(r);
    ASSERT_EQ(r.error().size(), 1u);
    EXPECT_EQ(r.error()[0].message, c.want);
    EXPECT_EQ(r.error()[0].line, 1);
    EXPECT_GE(r.error()[0].column, 1);
  }
}

// Loads `code` in a fresh state with no call under way, as the player loads its entry: empty when
// it loads, else Lua's message.
std::string load_message(const std::string& code) {
  quarlo::testing::LuaPtr lua = quarlo::testing::new_lua_state();
  if (luaL_loadbufferx(lua.get(), code.data(), code.size(), "=main", "t") == LUA_OK) return "";
  return lua_tostring(lua.get(), -1);
}

std::string nested(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// Code whose nesting Lua cannot load ("C stack overflow", no position) is refused by the check, at
// the construct that passes the limit; code just below it checks, compiles and loads.
TEST(TealDriver, NestingLuaCannotLoadIsRefusedWhereItPassesTheLimit) {
  GameDir game;
  const std::string deep = "expression or block nested too deeply";
  const struct Shape {
    const char* name;
    std::string (*source)(int);
  } shapes[] = {
      {"parentheses", [](int n) { return "local x = " + nested("(", "1", ")", n) + "\nprint(x)\n"; }},
      {"tables", [](int n) { return "local x = " + nested("{", "", "}", n) + "\nprint(x)\n"; }},
      {"do blocks", [](int n) { return nested("do ", "print(1)", " end", n) + "\n"; }},
      {"function values", [](int n) {
         return "local f = " + nested("function(): any return ", "1", " end", n) + "\nprint(f)\n";
       }},
  };
  // Around the limit the check refuses exactly what Lua does not load.
  for (const Shape& shape : shapes) {
    for (int n : {95, 96, 97, 98, 99, 100, 194, 195, 196, 197, 198, 199, 200, 201}) {
      SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(n));
      const std::string src = shape.source(n);
      auto code = with_teal_compile(game.root(), src, "main.tl");
      ASSERT_TRUE(code);
      const std::string loaded = load_message(*code);
      auto r = with_teal_check(game.root(), src, "main.tl", kDeclarations);
      if (loaded.empty()) {
        EXPECT_TRUE(r) << texts(r).front();
      } else {
        EXPECT_NE(loaded.find("C stack overflow"), std::string::npos) << loaded;
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().back().message, deep);
      }
    }
  }
  // The position is the construct entered at the 200th level: the statement is one, the value of
  // `local x =` (column 11) another, each parenthesis or table inside one more.
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> want;
  } cases[] = {
      {"150 parentheses", shapes[0].source(150), {}},
      {"199 parentheses", shapes[0].source(199), {"main.tl:1:209: " + deep}},
      {"200 parentheses", shapes[0].source(200), {"main.tl:1:209: " + deep}},
      {"1,000 parentheses", shapes[0].source(1000), {"main.tl:1:209: " + deep}},
      {"150 tables", shapes[1].source(150), {}},
      {"199 tables", shapes[1].source(199), {"main.tl:1:209: " + deep}},
      {"200 tables", shapes[1].source(200), {"main.tl:1:209: " + deep}},
      {"1,000 tables", shapes[1].source(1000), {"main.tl:1:209: " + deep}},
      // `v is string` is written as `(type(v) == "string")`: two levels more than the source has
      {"a type test inside 195 parentheses",
       "local v: string | number = 1\nlocal b = " + nested("(", "v is string", ")", 195) + "\nprint(b)\n", {}},
      {"a type test inside 196 parentheses",
       "local v: string | number = 1\nlocal b = " + nested("(", "v is string", ")", 196) + "\nprint(b)\n",
       {"main.tl:2:207: " + deep}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(with_teal_check(game.root(), c.source, "main.tl", kDeclarations)), c.want);
    auto code = with_teal_compile(game.root(), c.source, "main.tl");
    ASSERT_TRUE(code);
    EXPECT_EQ(load_message(*code).empty(), c.want.empty()) << load_message(*code);
  }
}

// A required module is loaded while the code that requires it runs, a C level deeper than the
// entry: the same nesting that the entry may have is refused in it.
TEST(TealDriver, ARequiredModuleHasOneLevelLessThanTheEntry) {
  GameDir game;
  const std::string body = "local x = " + nested("(", "1", ")", 197) + "\nreturn { x = x }\n";
  game.write("deep.tl", body);
  EXPECT_EQ(texts(with_teal_check(game.root(), body, "main.tl", kDeclarations)), std::vector<std::string>{});
  EXPECT_EQ(texts(with_teal_check(game.root(), "local deep = require(\"deep\")\nprint(deep.x)\n", "main.tl", kDeclarations)),
            std::vector<std::string>{"deep.tl:1:208: expression or block nested too deeply"});
}

// A compile right after the check of the same text reuses the checked tree: the code is the code
// of a compile alone, and a module that changed in between is read again.
TEST(TealDriver, CompileAfterACheckGivesTheCodeOfACompileAlone) {
  GameDir game;
  const std::string util = "local record util\n   twice: function(integer): integer = macroexp(x: integer): integer\n";
  game.write("util.tl", util + "      return x * 2\n   end\nend\nreturn util\n");
  const std::string src = "local util = require(\"util\")\nlocal n: integer = util.twice(3)\nprint(n)\n";
  TealCell alone, after_check;
  auto want = teal_compile(alone, game.root(), src, "main.tl");
  ASSERT_TRUE(want);
  ASSERT_TRUE(teal_check(after_check, game.root(), src, "main.tl", kDeclarations));
  auto got = teal_compile(after_check, game.root(), src, "main.tl");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, *want);
  EXPECT_NE(want->find("3 * 2"), std::string::npos) << *want;

  ASSERT_TRUE(teal_check(after_check, game.root(), src, "main.tl", kDeclarations));
  game.write("util.tl", util + "      return x * 4\n   end\nend\nreturn util\n");
  auto changed = teal_compile(after_check, game.root(), src, "main.tl");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->find("3 * 4"), std::string::npos) << *changed;
}

TEST(TealDriver, ADamagedCompilerFailsEveryCallWithoutReloading) {
  TealCell cell;
  std::string damaged(compiler_source().substr(0, compiler_source().size() / 2));
  cell.compiler_text = damaged;
  auto first = teal_check(cell, ".", "print(1)", "main.tl", kDeclarations);
  auto second = teal_compile(cell, ".", "print(1)", "main.tl");
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  ASSERT_EQ(first.error().size(), 1u);
  EXPECT_EQ(first.error()[0].message.rfind("Teal compiler failed to load: tl.lua:", 0), 0u) << first.error()[0].message;
  EXPECT_EQ(second.error(), first.error());
  EXPECT_EQ(cell.load_attempts, 1);
}

TEST(TealDriver, DriverFaultsBecomeDiagnostics) {
  const struct {
    const char* name;
    const char* driver;
    const char* want;
  } cases[] = {
      {"raises", "return { check = function() error('kaput', 0) end, compile = function() error('kaput', 0) end }",
       "main.tl: kaput"},
      {"returns_nothing", "return { check = function() return {} end, compile = function() return nil end }",
       "main.tl: Teal produced no code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TealCell cell;
    cell.driver_text = c.driver;
    auto compiled = teal_compile(cell, ".", "print(1)", "main.tl");
    ASSERT_FALSE(compiled);
    EXPECT_EQ(to_string(compiled.error()[0]), c.want);
    // The compiler stays usable after a failed call.
    EXPECT_EQ(cell.load_attempts, 1);
  }
  TealCell bad;
  bad.driver_text = "return { check = 1, compile = function() end }";
  auto r = teal_check(bad, ".", "", "main.tl", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].message, "Teal compiler failed to load: the Teal driver's check is a number value, not a function");
}

TEST(TealDriver, RecorderListsEveryModuleAsked) {
  GameDir game;
  game.write("a.tl", "local b = require(\"b\")\nreturn {}\n");
  game.write("b.d.tl", "local record b end\nreturn b\n");
  begin_dependency_recording();
  auto r = with_teal_check(game.root(), "local a = require(\"a\")\nlocal z = require(\"zz\")\n", "main.tl", kDeclarations);
  std::vector<Dependency> deps = take_dependencies();
  EXPECT_FALSE(r);
  ASSERT_EQ(deps.size(), 3u);
  EXPECT_EQ(deps[0].name, "a");
  EXPECT_EQ(deps[0].file, "a.tl");
  EXPECT_EQ(deps[1].name, "b");
  EXPECT_EQ(deps[1].text, "local record b end\nreturn b\n");
  EXPECT_EQ(deps[2].name, "zz");
  EXPECT_EQ(deps[2].file, "");
  // Off again: nothing is recorded now.
  (void)with_teal_check(game.root(), "local a = require(\"a\")\n", "main.tl", kDeclarations);  // only the recorder matters
  EXPECT_TRUE(take_dependencies().empty());
}

TEST(TealDiagnostics, ConversionsAndDisplay) {
  testing::LuaPtr lua(luaL_newstate());
  luaL_openlibs(lua.get());
  ASSERT_EQ(luaL_dostring(lua.get(), "return { {file = 'a.tl', line = 3, column = 9, message = 'm'}, "
                                     "{line = 2.5, message = 7}, 'oops', {line = -4, column = 2} }"),
            LUA_OK);
  TealDiagnostics d = diagnostics_from_table(lua.get(), -1, "main.tl");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], (TealDiagnostic{"a.tl", "m", 3, 9}));
  EXPECT_EQ(d[1], (TealDiagnostic{"main.tl", "", 0, 0}));
  EXPECT_EQ(d[2], (TealDiagnostic{"main.tl", "diagnostic 3 is a string value, not a table", 0, 0}));
  EXPECT_EQ(d[3], (TealDiagnostic{"main.tl", "", 0, 2}));
  EXPECT_EQ(to_string(TealDiagnostic{"main.tl", "m", 3, 9}), "main.tl:3:9: m");
  EXPECT_EQ(to_string(TealDiagnostic{"main.tl", "m", 3, 0}), "main.tl:3: m");
  EXPECT_EQ(to_string(TealDiagnostic{"main.tl", "m", 0, 5}), "main.tl: m");
  EXPECT_EQ(to_string(diagnostic_from_message("", "m")), ": m");
}

// The joined compiler also works as a plain module of the standalone interpreter.
TEST(TealStandalone, Lua54RequiresTheBuiltModule) {
  fs::path dir = fs::path(QUARLO_TEAL_STANDALONE).parent_path();
  std::string cmd = "lua5.4 -e \"package.path='" + dir.string() +
                    "/?.lua'; local tl = require('tl'); local r = tl.check_string('local x: integer = y', tl.new_env(), 'm.tl'); "
                    "io.write(r.type_errors[1].msg, ' ', tl.generate(r.ast, '5.4'))\" 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out, "unknown variable: y local x = y\n");
}

// The benchmark fixture: about 200 KB of declarations shaped like the API's and a 500-line game over
// them. The game passes; one wrong call in it is found, with its position.
TEST(TealDriver, LargeDeclarationsAndGameCheck) {
  GameDir game;
  const std::string decl = testing::read_file("data/fixture/quarlo_fixture.d.tl");
  const std::string src = testing::read_file("data/fixture/game500.tl");
  ASSERT_GT(decl.size(), 150000u);
  EXPECT_EQ(texts(with_teal_check(game.root(), src, "main.tl", decl)), std::vector<std::string>{});
  const size_t at = src.rfind("return state");
  ASSERT_NE(at, std::string::npos);
  const std::string bad = src.substr(0, at) + "local wrong: string = quarlo.vec2.List\n" + src.substr(at);
  EXPECT_EQ(texts(with_teal_check(game.root(), bad, "main.tl", decl)),
            std::vector<std::string>{"main.tl:" + std::to_string(std::count(src.begin(), src.begin() + at, '\n') + 1) +
                                     ":23: in local declaration: wrong: got type List, expected string"});
}

// One checked result of the declarations serves every check; what one check does to it never shows
// in the next.
TEST(TealDriver, RepeatedChecksShareNothingThroughTheDeclarations) {
  GameDir game;
  const char* adds = "local quarlo = require(\"quarlo\")\nfunction quarlo.extra(): integer return 1 end\n"
                     "local n: integer = quarlo.extra()\n";
  const std::vector<std::string> want = {
      "main.tl:2:17: cannot add undeclared function 'extra' outside of the scope where 'quarlo' was originally declared",
      "main.tl:3:27: invalid key 'extra' in type quarlo"};
  EXPECT_EQ(texts(with_teal_check(game.root(), adds, "main.tl", kDeclarations)), want);
  EXPECT_EQ(texts(with_teal_check(game.root(), adds, "main.tl", kDeclarations)), want);
  const char* broken = "local record quarlo\n   x: Missing\nend\nreturn quarlo\n";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(texts(with_teal_check(game.root(), "local y = 1\n", "main.tl", broken)),
              std::vector<std::string>{"quarlo.d.tl:2:7: unknown type Missing"});
  }
  const char* with_global = "global record Shared\n   n: integer\nend\nlocal record quarlo\nend\nreturn quarlo\n";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(texts(with_teal_check(game.root(), "local s: Shared = { n = 1 }\nprint(s.n)\n", "main.tl", with_global)),
              std::vector<std::string>{});
  }
  EXPECT_EQ(texts(with_teal_check(game.root(), "local s: Shared = nil\n", "main.tl", kDeclarations)),
            std::vector<std::string>{"main.tl:1:10: unknown type Shared"});
}

}  // namespace
}  // namespace quarlo::teal
